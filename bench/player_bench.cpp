// Benchmarks of the per-frame player update on a server with 32 players,
// with and without a player renaming in each frame, and of rebuilding every
// name of clients' players when they all ask for one name against each
// asking for its own (bench/ratios.py gives that as a ratio):
//
//   BM_NamesRebuilt/N/1 / BM_NamesRebuilt/N/0   N players asking for "Bob"
//                                               (numbered) vs distinct names
//   BM_PlayerFrameUpdate32Clients               a frame in which no name changed

#include <benchmark/benchmark.h>

#include <vector>

#include "eLadderLog.h"
#include "ePlayerNetID.h"
#include "ePlayerSettings.h"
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
    // clients > 0: that many players of clients, every bobEvery-th asking
    // for "Bob" (0: none), the others for "Pilot <n>"; otherwise 32 players
    // of the server
    explicit Players(int clients = 0, int bobEvery = 0)
    {
        tConsole::RegisterBetterConsole(&quiet_);
        sn_SetNetStateRaw(nSERVER);
        // the files of the ladder log are not what is measured
        eLadderLogWriter::setAll(false);
        // the clients are not connected: they all count as one machine
        se_maxPlayersPerIP = 1000;
        for (int i = 0; i < clients; ++i)
        {
            bool const bob = bobEvery > 0 && i % bobEvery == 0;
            tString name(bob ? "Bob" : "Pilot ");
            if (!bob)
                name << i;
            AddClientPlayer(1 + i % 32, name);
        }
        for (int i = 0; i < (clients > 0 ? 0 : 32); ++i)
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
    int Count() const { return static_cast<int>(players_.size()); }

    // a player owned by client `owner`, asking for the name
    void AddClientPlayer(int owner, tString const &name)
    {
        // a new object belongs to this machine's peer id
        int const server = sn_myNetID;
        sn_myNetID = owner;
        players_.emplace_back(new ePlayerNetID(-1));
        sn_myNetID = server;
        // as the client's creation message names it
        players_.back()->nameFromClient = name;
        players_.back()->UpdateName();
    }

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

// every name of N clients' players rebuilt, all asking for one name (range 1)
// or each for its own (range 0)
void BM_NamesRebuilt(benchmark::State &state)
{
    Players players(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    for (auto _ : state)
        for (int i = players.Count() - 1; i >= 0; --i)
            players[i].UpdateName();
}
BENCHMARK(BM_NamesRebuilt)->Args({32, 0})->Args({32, 1})->Args({64, 0})->Args({64, 1});

// a frame's update of 32 clients' players, a quarter of them numbered,
// when nothing changed
void BM_PlayerFrameUpdate32Clients(benchmark::State &state)
{
    Players players(32, 4);
    for (int frame = 0; frame < 3; ++frame)
        ePlayerNetID::UpdateAll();
    for (auto _ : state)
        ePlayerNetID::UpdateAll();
}
BENCHMARK(BM_PlayerFrameUpdate32Clients);
} // namespace
