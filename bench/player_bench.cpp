// Benchmarks of the per-frame player update on a server with 32 players:
// every name rebuilt and checked against every other player's name, with
// and without a player renaming in each frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "nNetwork.h"
#include "tConsole.h"

namespace
{
// keeps the console quiet
class QuietConsole : public tConsole
{
protected:
    void DoPrint(tString const &) override {}
};

// 32 server-side players, half of them asking for names another one holds.
class Players
{
public:
    Players()
    {
        tConsole::RegisterBetterConsole(&quiet_);
        sn_SetNetStateRaw(nSERVER);
        // the files of the ladder log are not what is measured
        eLadderLogWriter::setAll(false);
        for (int i = 0; i < 32; ++i)
        {
            tString name(i % 2 ? "Player " : "Racer ");
            name << (i / 2) % 8;
            players_.emplace_back(new ePlayerNetID(-1));
            players_.back()->SetName(name);
        }
    }
    ~Players()
    {
        players_.clear();
        nNetObject::ClearAll();
        sn_SetNetStateRaw(nSTANDALONE);
        tConsole::RegisterBetterConsole(nullptr);
    }

    ePlayerNetID &operator[](int i) { return *players_[i]; }

private:
    QuietConsole quiet_;
    std::vector<tJUST_CONTROLLED_PTR<ePlayerNetID>> players_;
};

void BM_PlayerFrameUpdate32(benchmark::State &state)
{
    Players players;
    for (auto _ : state)
        ePlayerNetID::UpdateAll();
}
BENCHMARK(BM_PlayerFrameUpdate32);

void BM_PlayerFrameUpdate32WithRename(benchmark::State &state)
{
    Players players;
    int frame = 0;
    for (auto _ : state)
    {
        // one player a frame asks for another name (sometimes a taken one)
        tString name("Renamed ");
        name << frame % 5;
        players[frame % 32].SetName(name);
        ePlayerNetID::UpdateAll();
        ++frame;
    }
}
BENCHMARK(BM_PlayerFrameUpdate32WithRename);
} // namespace
