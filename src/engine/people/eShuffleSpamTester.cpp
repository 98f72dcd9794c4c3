// The per-machine counter of announced team-position changes.

#include "eShuffleSpamTester.h"

#include "ePlayerNetID.h"
#include "nMachine.h"
#include "nNetwork.h"
#include "tConfiguration.h"

// Counts the team-position moves of each client machine and decides whether a move is still
// announced. The counter hangs on the machine record and is made on first use, so players of one
// machine share it. A caller asks ShouldAnnounce, builds the text with ShuffleMessage and calls
// Shuffle last; UpdateShuffleSpamTesters puts the counters back to zero on the server.
int se_shuffleSpamMessagesPerRound = 3;

namespace
{
tSettingItem<int> se_shuffleSpamConf("SHUFFLE_SPAM_MESSAGES_PER_ROUND", se_shuffleSpamMessagesPerRound);
// the server's guard, not the game: a map may not change these
static tConfItemGuard const se_guardedShuffleSpamTesterConf{&se_shuffleSpamConf};

// The tester hung on a machine record; it goes with the record.
class eShuffleSpamRecord : public nMachineDecorator
{
public:
    explicit eShuffleSpamRecord(nMachine &machine) : nMachineDecorator(machine) {}
    // The record deletes itself, so it must be created with new, as se_TesterOf does.
    void OnDestroy() override { delete this; }
    eShuffleSpamTester tester;
};

eShuffleSpamTester &se_TesterOf(nMachine &machine)
{
    eShuffleSpamRecord *record = machine.GetDecorator<eShuffleSpamRecord>();
    if (!record)
        record = new eShuffleSpamRecord(machine);
    return record->tester;
}
} // namespace

bool eShuffleSpamTester::ShouldAnnounce() const
{
    // With a limit of 3, counts 0, 1 and 2 are announced and count 3 is not.
    return se_shuffleSpamMessagesPerRound <= 0 || count_ < se_shuffleSpamMessagesPerRound;
}

bool eShuffleSpamTester::ShouldDisplaySuppressMessage() const
{
    // Must be asked before Shuffle() counts the move: with a limit of 3 it is true from count 2,
    // which is the third message.
    return se_shuffleSpamMessagesPerRound > 0 && count_ + 1 >= se_shuffleSpamMessagesPerRound;
}

void eShuffleSpamTester::End(tOutput &text) const
{
    if (ShouldDisplaySuppressMessage())
    {
        text << " ";
        text.AddLocale("team_shuffle_suppress");
    }
    else
        text << "\n";
}

namespace
{
tColoredString se_ShuffleName(ePlayerNetID const &player)
{
    tColoredString name(player.GetColoredName());
    // Ends the name's colour, so that it does not run on into the rest of the message.
    name << "0xRESETT";
    return name;
}
} // namespace

tOutput eShuffleSpamTester::ShuffleMessage(ePlayerNetID const &player, int position) const
{
    tOutput text("$team_preshuffle", se_ShuffleName(player), position);
    End(text);
    return text;
}

tOutput eShuffleSpamTester::ShuffleMessage(ePlayerNetID const &player, int from, int to) const
{
    tOutput text("$team_shuffle", se_ShuffleName(player), from, to);
    End(text);
    return text;
}

eShuffleSpamTester &se_GetShuffleSpam(ePlayerNetID const &player)
{
    return se_TesterOf(player.GetMachine());
}

void ePlayerNetID::UpdateShuffleSpamTesters()
{
    if (sn_GetNetState() != nSERVER)
        return;
    // Players on the same machine reset the same counter more than once, which changes nothing.
    for (int i = se_PlayerNetIDs.Len() - 1; i >= 0; --i)
        if (ePlayerNetID *p = se_PlayerNetIDs(i))
            se_GetShuffleSpam(*p).Reset();
}
