// Zones: time functions, vanishing, contact, win and death zones, the
// round-ending zone, the wire form, fortress zones and the map's Zone
// elements.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "eGrid.h"
#include "eTeam.h"
#include "eWall.h"
#include "engine/people/team_support.h"
#include "gCycle.h"
#include "gGameSettings.h"
#include "gWinZone.h"
#include "map_support.h"
#include "support/echo_language.h"
#include "tConfiguration.h"

namespace
{
// The game time of all zone tests. It moves only when a test, Step or RunTo sets it, so no result
// depends on the real clock.
float zoneClock = 0;
float ZoneClock()
{
    return zoneClock;
}

// counts what the base class leaves to subclasses
class ProbeZone : public gZone
{
public:
    // Adds no behaviour to the base zone: the two overrides only count, so a test can tell how
    // often the base class called them.
    ProbeZone(eGrid *grid, const eCoord &centre) : gZone(grid, centre) {}
    void OnVanish() override { ++vanished; }
    void OnEnter(gCycle *, float) override { ++entered; }
    int vanished = 0;
    int entered = 0;
};

// a cycle that survives being killed (as a protected one does)
class UndyingCycle : public gCycle
{
public:
    using gCycle::gCycle;
    // Ignoring the call leaves Alive() true, which lets a test see what a collapse does with an
    // owner it cannot remove.
    void Kill() override {}
};

// Gives each test an empty grid, a clock at 0 and its own copy of the zone settings to change. A
// test places cycles and zones, calls RoundBegin if a fortress needs an owner, and then moves time
// with Step or RunTo.
class ZoneTest : public team_test::TeamTest
{
protected:
    void SetUp() override
    {
        TeamTest::SetUp();
        // With these texts a message comes out as its own key followed by its arguments, such as
        // player_lose_suicide(Bob, which is the form the tests look for with Told.
        LoadEchoLanguage("zone_test.txt",
                         EchoLanguageText("TeamTest", {{"instant_win_activated", 0},
                                                       {"instant_round_end_activated", 0},
                                                       {"instant_death_activated", 0},
                                                       {"zone_collapse_harmless", 1},
                                                       {"player_kill_collapse", 1},
                                                       {"player_win_instant", 2},
                                                       {"player_lose_suicide", 2},
                                                       {"player_win_conquest", 2},
                                                       {"player_win_conquest_specific", 3},
                                                       {"player_win_held_fortress", 2},
                                                       {"player_lose_held_fortress", 2}}),
                         "TeamTest");
        zoneClock = 0;
        // From here on game time is zoneClock, so the clock is set to 0 first and objects made
        // later start from a known time.
        se_SetGameTimeSource(&ZoneClock);
        sg_ResetRoundWinners();
        sg_ChooseRules(false);
        grid = new eGrid;
        grid->AddRef();
        grid->Create();
        eWallRim::UpdateBounds();
        // A full copy of the settings, so a test may change any of them without restoring it by
        // hand.
        saved_ = sg_ZoneSettings();
    }
    void TearDown() override
    {
        // The order matters: the objects leave the grid first, then the references in kept_ are
        // dropped, then the players let go of their cycles, and only after that is the grid
        // cleared and released.
        sg_ZoneSettings() = saved_;
        eGameObject::DeleteAll(grid);
        kept_.clear();
        for (int i = 0; i < se_PlayerNetIDs.Len(); ++i)
            se_PlayerNetIDs[i]->ClearObject();
        grid->Clear();
        eWallRim::UpdateBounds();
        // Balances the AddRef in SetUp; the fixture must not use the grid after this.
        grid->Release();
        se_SetGameTimeSource(nullptr);
        sg_ResetRoundWinners();
        TeamTest::TearDown();
    }

    // a living cycle of the player (or of none) at pos, seen by the zones
    gCycle *CycleAt(eCoord pos, ePlayerNetID *player = nullptr, bool undying = false)
    {
        gCycle *c = undying ? new UndyingCycle(grid, pos, eCoord(1, 0), player, true)
                            : new gCycle(grid, pos, eCoord(1, 0), player, true);
        // The cycle starts at the current test time, so one added in the middle of a run is not
        // taken for an object that has lagged behind since 0.
        c->SetLastTime(zoneClock);
        c->AddToList();
        // A negative position means the cycle is not yet in the grid's list of interesting
        // objects; the test avoids listing it twice.
        if (c->InterestingPosition() < 0)
            grid->AddGameObjectInteresting(c);
        return c;
    }
    // a player of a new team with a cycle at pos
    ePlayerNetID *PlayerAt(char const *name, eCoord pos, eTeam *team = nullptr)
    {
        // With a team given the player joins it; without one TeamOf makes a team for this player
        // alone, so two calls without a team give two opponents.
        ePlayerNetID *p = Human(name);
        if (team)
            Join(p, team);
        else
            TeamOf({p});
        CycleAt(pos, p);
        return p;
    }

    // one step of the zone as the grid engine takes it: contacts, then the
    // step; a zone that asks to go is removed
    bool Step(gZone *zone, float t)
    {
        // The clock is moved before the step, so code that asks for the game time during the step
        // gets the same t as the zone.
        zoneClock = t;
        // Removing the zone may drop the last other reference to it, so this one keeps it alive
        // until the function returns.
        tJUST_CONTROLLED_PTR<gZone> hold(zone);
        bool removed = eGameObject::TimestepThis(t, zone);
        if (removed)
            zone->RemoveFromGame();
        return removed;
    }
    // steps every zone in small steps up to t
    void RunTo(std::vector<gZone *> const &zones, float t, float dt = 0.1f)
    {
        // Adding 0.1 again and again gathers rounding errors; the margin of 1e-4 makes sure that
        // the last step is still taken. From 0 to 1 this gives ten steps and not nine.
        while (zoneClock + dt <= t + 1e-4f)
        {
            // Worked out once before the inner loop because Step changes zoneClock; otherwise a
            // second zone would be stepped to a later time than the first.
            float const next = zoneClock + dt;
            for (gZone *z : zones)
                if (z->ActivePosition() >= 0)
                    Step(z, next);
            // Needed when no zone is listed any more: Step is then not called, and without this
            // line the clock would stand still and the loop would never end.
            zoneClock = next;
        }
    }
    // the round start as the round flow does it: every object, last first,
    // while objects leave the list
    void RoundBegin()
    {
        // A reference to the live list, not a copy, so the loop sees objects leave. One call may
        // remove several, which is why the index is checked against the length again before each
        // use.
        tList<eGameObject> &objects = grid->GameObjects();
        for (int i = objects.Len() - 1; i >= 0; --i)
            if (i < objects.Len())
                objects(i)->OnRoundBegin();
    }
    // empties the grid, the players and the teams for the next case
    void NextCase()
    {
        // Objects go before the players and teams they belong to. The references in kept_ stay, so
        // zones of earlier cases live on, off the grid, until TearDown.
        eGameObject::DeleteAll(grid);
        players_.clear();
        teams_.clear();
        eTeam::UnlistAll();
    }
    // An object outside the grid's active list has a negative position, so this turns false as
    // soon as a zone is removed.
    int Listed(gZone *zone) { return zone->ActivePosition() >= 0; }
    // Walks the grid's own list, so fortress zones that a test still holds through kept_ but that
    // have left the grid are not counted.
    int CountFortresses()
    {
        int n = 0;
        tList<eGameObject> &objects = grid->GameObjects();
        for (int i = 0; i < objects.Len(); ++i)
            n += dynamic_cast<gBaseZoneHack *>(objects(i)) != nullptr;
        return n;
    }

    // the test reads zones after they left the grid
    template <class Zone>
    Zone *Keep(Zone *zone)
    {
        // The stored pointer counts as a reference, so the zone outlives its removal from the grid
        // and its state can still be checked.
        kept_.emplace_back(zone);
        return zone;
    }

    eGrid *grid = nullptr;
    gZoneSettings saved_;
    std::vector<tJUST_CONTROLLED_PTR<gZone>> kept_;
};

// ------------------------------------------------------------ time functions

TEST_F(ZoneTest, ValuesAndSlopesStayContinuousAtTheLastStep)
{
    // Traces one zone through changes of slope. Each quantity is a value at a reference time plus
    // a slope times the time since then, and the tests below check that setting a slope or moving
    // the reference time causes no jump.
    ProbeZone *z = Keep(new ProbeZone(grid, eCoord(1, 2)));
    EXPECT_FLOAT_EQ(z->GetRadius(), 0);
    // Radius 4 growing by 1 per second gives 4 + 1 * 2 = 6 at time 2.
    z->SetRadius(4).SetExpansionSpeed(1);
    Step(z, 2);
    EXPECT_FLOAT_EQ(z->GetRadius(), 6);

    // a new slope keeps the value where the zone stands
    z->SetExpansionSpeed(-1);
    // Had the new slope been applied from time 0, the radius would now read 4 - 2 = 2. It must
    // stay 6 and fall to 5 one second later.
    EXPECT_FLOAT_EQ(z->GetRadius(), 6);
    Step(z, 3);
    EXPECT_FLOAT_EQ(z->GetRadius(), 5);

    // re-basing changes no value
    z->SetVelocity(eCoord(2, 0));
    z->SetRotationSpeed(1).SetRotationAcceleration(0.5f);
    // Moves the reference time to the last step, 3. Radius, position and rotation speed must read
    // the same as before.
    z->SetReferenceTime();
    EXPECT_FLOAT_EQ(z->ReferenceTime(), 3);
    EXPECT_FLOAT_EQ(z->GetRadius(), 5);
    EXPECT_FLOAT_EQ(z->GetRotationSpeed(), 1);
    EXPECT_FLOAT_EQ(z->GetPosition().x, 1);
    // One second after the new reference time: radius 5 - 1 = 4, x = 1 + 2 = 3 and rotation speed
    // 1 + 0.5 = 1.5.
    Step(z, 4);
    EXPECT_FLOAT_EQ(z->GetRadius(), 4);
    EXPECT_FLOAT_EQ(z->GetPosition().x, 3);
    EXPECT_FLOAT_EQ(z->Position().x, 3); // the object moved along
    EXPECT_FLOAT_EQ(z->GetRotationSpeed(), 1.5f);

    // a negative radius counts as none
    z->SetRadius(-3);
    EXPECT_FLOAT_EQ(z->GetRadius(), 0);
}

TEST_F(ZoneTest, TheSpinTurnsTheRotationVector)
{
    ProbeZone *z = Keep(new ProbeZone(grid, eCoord(0, 0)));
    // A quarter turn in radians. At this speed one second takes the vector from the x axis to the
    // y axis, so (1, 0) becomes (0, 1).
    float const quarter = 1.5707963f;
    z->SetRotationSpeed(quarter);
    Step(z, 1);
    EXPECT_NEAR(z->Rotation().x, 0, 1e-5);
    EXPECT_NEAR(z->Rotation().y, 1, 1e-5);
}

// The radius has to reach zero while the slope is negative; a zero or negative radius alone
// removes nothing. With 4 and -2 per second the radius is 0.2 at 1.9 and 0 at 2.
TEST_F(ZoneTest, AShrinkingZoneVanishesOnceItsRadiusIsGone)
{
    struct
    {
        float radius, slope, t;
        bool vanishes;
    } const cases[] = {
        {4, -2, 1.9f, false}, // not yet
        {4, -2, 2.0f, true},  // the first step at two seconds
        {4, -2, 2.5f, true},  // or after
        {0, 0, 5, false},     // a zone that does not shrink stays
        {-1, 0, 5, false},    // whatever its radius
        {0, 1, 5, false},     // a growing one too
    };
    for (auto const &c : cases)
    {
        // A new zone takes its start from the clock, so it goes back to 0 for each case; the times
        // in the table then count from the zone's creation.
        zoneClock = 0;
        tJUST_CONTROLLED_PTR<ProbeZone> z(new ProbeZone(grid, eCoord(0, 0)));
        z->SetRadius(c.radius).SetExpansionSpeed(c.slope);
        EXPECT_EQ(Step(z, c.t), c.vanishes) << c.radius << " " << c.slope << " " << c.t;
        EXPECT_EQ(z->vanished, c.vanishes ? 1 : 0);
        EXPECT_EQ(Listed(z), !c.vanishes);
        // Zones that stayed must be taken out by hand, or they would remain in the grid during the
        // following cases.
        if (Listed(z))
            z->RemoveFromGame();
    }
}

TEST_F(ZoneTest, OnlyLivingCyclesOfPlayersStrictlyInsideEnter)
{
    ProbeZone *z = Keep(new ProbeZone(grid, eCoord(0, 0)));
    // With radius 5 the point (3, 4) lies exactly on the circle, since 9 + 16 = 25, and must not
    // count as inside. (1, 1) is about 1.4 from the centre.
    z->SetRadius(5);
    struct
    {
        char const *name;
        eCoord pos;
        bool player, alive;
        int entered;
    } const cases[] = {
        {"inside", eCoord(1, 1), true, true, 1},
        {"on the circle", eCoord(3, 4), true, true, 0},
        {"outside", eCoord(6, 0), true, true, 0},
        {"dead", eCoord(1, 1), true, false, 0},
        {"no player", eCoord(1, 1), false, true, 0},
    };
    float t = 0;
    for (auto const &c : cases)
    {
        // A case without a player gives the cycle a null owner, which must keep it from entering
        // even though it is alive and inside.
        gCycle *cycle = CycleAt(c.pos, c.player ? Human(c.name) : nullptr);
        if (!c.alive)
            cycle->Kill();
        z->entered = 0;
        // Time goes on a little for each case, so each step covers a new stretch of time. The
        // radius has no slope and stays 5.
        Step(z, t += 0.05f);
        EXPECT_EQ(z->entered, c.entered) << c.name;
        // Takes the cycle out so that the next case counts its own cycle only.
        cycle->RemoveFromGame();
    }
}

// --------------------------------------------------------- win and death zones

TEST_F(ZoneTest, AWinZoneDeclaresAtEveryStepAndShrinksFromTheFirstContact)
{
    // The contact is found before the zone moves on, so the radius that counts in the first step
    // is still 4 and the new slope is -4 / 2 = -2. From there the radius is 1 at 1.5, 0.2 at 1.9
    // and 0 at 2.
    gZone *z = Keep(new gWinZoneHack(grid, eCoord(0, 0)));
    z->SetRadius(4).SetExpansionSpeed(1);
    float r, g, b;
    z->GetColor(r, g, b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(0.f, 1.f, 0.f));
    ePlayerNetID *alice = PlayerAt("Alice", eCoord(1, 0));

    Step(z, 1);
    // The winner is stored as the team's list ID plus one, not as the ID itself.
    EXPECT_EQ(sg_RoundWinners().wishWinner, alice->CurrentTeam()->ListID() + 1);
    EXPECT_STREQ(sg_RoundWinners().wishWinnerMessage.c_str(), "$player_win_instant");
    // half the radius the zone had when the cycle was found inside
    EXPECT_FLOAT_EQ(z->GetExpansionSpeed(), -2);

    // Clears the first declaration, so the check after the next step can pass only if the zone
    // declares the winner again.
    sg_ResetRoundWinners();
    Step(z, 1.5f);
    EXPECT_EQ(sg_RoundWinners().wishWinner, alice->CurrentTeam()->ListID() + 1);
    EXPECT_FLOAT_EQ(z->GetExpansionSpeed(), -2); // shrinking once is enough
    EXPECT_FALSE(Step(z, 1.9f));
    EXPECT_TRUE(Step(z, 2.0f)); // two seconds after the contact
}

// Entering costs one point and the life of the cycle. The second step shows that a dead cycle is
// no longer a contact, though it still lies within the radius.
TEST_F(ZoneTest, ADeathZoneCostsPointsAndKills)
{
    gZone *z = Keep(new gDeathZoneHack(grid, eCoord(0, 0)));
    z->SetRadius(3);
    ePlayerNetID *bob = PlayerAt("Bob", eCoord(0, 1));
    Step(z, 0.5f);
    EXPECT_EQ(bob->TotalScore(), -1);
    // The player still has the cycle object after the kill; the assertion stops the test before a
    // null pointer would be used.
    ASSERT_NE(bob->Object(), nullptr);
    EXPECT_FALSE(bob->Object()->Alive());
    EXPECT_TRUE(Told("player_lose_suicide(Bob")) << Said();
    // dead, it costs nothing more
    Step(z, 1);
    EXPECT_EQ(bob->TotalScore(), -1);
}

// winZoneDeaths chooses between a death zone and a win zone. For a win zone the game type then
// chooses the message: a duel announces an instant win, freestyle only an instant end of the
// round.
TEST_F(ZoneTest, TheRoundEndingZone)
{
    struct
    {
        int deaths;
        gGameType type;
        bool death;
        char const *message;
    } const cases[] = {
        {1, gDUEL, true, "instant_death_activated"},
        {0, gDUEL, false, "instant_win_activated"},
        {0, gFREESTYLE, false, "instant_round_end_activated"},
    };
    // The game type is not part of the zone settings that TearDown restores, so this test saves it
    // and puts it back itself.
    gGameType const type = multiPlayer.gameType;
    for (auto const &c : cases)
    {
        sg_ZoneSettings().winZoneDeaths = c.deaths;
        multiPlayer.gameType = c.type;
        console.Clear();
        // A time other than 0 shows that the new zone starts at the moment it is created and not
        // at the start of the round.
        zoneClock = 7;
        tJUST_CONTROLLED_PTR<gZone> z(sg_CreateWinDeathZone(grid, eCoord(3, 4)));
        EXPECT_EQ(dynamic_cast<gDeathZoneHack *>(z.operator->()) != nullptr, c.death);
        EXPECT_EQ(dynamic_cast<gWinZoneHack *>(z.operator->()) != nullptr, !c.death);
        float r, g, b;
        z->GetColor(r, g, b);
        // Red marks a death zone and green a win zone.
        EXPECT_EQ(r, c.death ? 1 : 0);
        EXPECT_EQ(g, c.death ? 0 : 1);
        EXPECT_TRUE(Told(c.message)) << Said();
        EXPECT_FLOAT_EQ(z->LastTime(), 7);
        EXPECT_FLOAT_EQ(z->ReferenceTime(), 7);
        EXPECT_FLOAT_EQ(z->GetRadius(), 5);
        EXPECT_FLOAT_EQ(z->GetExpansionSpeed(), 1);
        EXPECT_FLOAT_EQ(z->GetRotationSpeed(), 0.3f);
        EXPECT_FLOAT_EQ(z->GetPosition().x, 3);
        // Two seconds after creation the radius is 5 + 2 * 1 = 7.
        Step(z, 9);
        EXPECT_FLOAT_EQ(z->GetRadius(), 7);
        z->RemoveFromGame();
    }
    multiPlayer.gameType = type;
}

// Leaves winZoneDeaths as it is, so this also shows that the zone made by default is the deadly
// one.
TEST_F(ZoneTest, TheDefaultRoundEndingZoneKillsForAPoint)
{
    zoneClock = 10;
    gZone *z = Keep(sg_CreateWinDeathZone(grid, eCoord(0, 0)));
    // At distance 4 the cycle is inside from the start, as the zone begins with radius 5.
    ePlayerNetID *carol = PlayerAt("Carol", eCoord(0, 4));
    Step(z, 10.5f); // radius 5.5
    EXPECT_EQ(carol->TotalScore(), -1);
    EXPECT_FALSE(carol->Object()->Alive());
}

// ------------------------------------------------------------------ wire form

TEST_F(ZoneTest, TheSyncCarriesColourAndTimeFunctions)
{
    // Writes a zone into a message, reads the fields one by one to pin their order, then lets
    // another zone read the same message. A change in the order of the fields breaks the first
    // half even if writing and reading still agree.
    gZone *z = Keep(new gDeathZoneHack(grid, eCoord(2, 3)));
    z->SetRadius(4).SetExpansionSpeed(-0.5f).SetRotationSpeed(0.3f).SetRotationAcceleration(0.1f);
    Step(z, 1);
    // Makes time 1 the reference, so the written offsets are the values at that time: radius 4 -
    // 0.5 = 3.5 and rotation speed 0.3 + 0.1 = 0.4.
    z->SetReferenceTime();
    // The descriptor only serves to construct a message; the test calls WriteSync and ReadSync on
    // the zones directly.
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(sg_CycleDescriptor()));
    z->WriteSync(*m);

    // after the object's fields: colour, reference time, four functions
    // each behind a word 1
    float skip;
    *m >> skip >> skip >> skip >> skip >> skip;
    // The five floats skipped before this are the time, one coordinate pair and the position.
    float r, g, b, ref;
    *m >> r >> g >> b >> ref;
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(1.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(ref, 1);
    // Offset and slope of each function in the order they are sent: x, y, radius, rotation speed.
    float const expected[4][2] = {{2, 0}, {3, 0}, {3.5f, -0.5f}, {0.4f, 0.1f}};
    for (auto const &f : expected)
    {
        unsigned short word = 0;
        float offset, slope;
        m->Read(word);
        *m >> offset >> slope;
        EXPECT_EQ(word, 1);
        EXPECT_NEAR(offset, f[0], 1e-3);
        EXPECT_NEAR(slope, f[1], 1e-3);
    }
    // Nothing may follow the fourth function.
    EXPECT_TRUE(m->End());

    // and a zone reads it back
    gZone *copy = Keep(new ProbeZone(grid, eCoord(0, 0)));
    // Goes back to the start of the message, as the checks above have read it to the end.
    m->ResetRead();
    copy->ReadSync(*m);
    EXPECT_FLOAT_EQ(copy->ReferenceTime(), 1);
    EXPECT_NEAR(copy->GetRadius(), 3.5f, 1e-3); // its last time is the sync's
    EXPECT_NEAR(copy->GetExpansionSpeed(), -0.5f, 1e-3);
    EXPECT_NEAR(copy->GetRotationAcceleration(), 0.1f, 1e-3);
}

// Sends a deadly zone through its creation message and builds it again as a client does. The
// result is a plain gZone, so the special effect on contact stays with the server.
TEST_F(ZoneTest, AClientBuildsAPlainZoneFromTheCreationMessage)
{
    zoneClock = 5;
    gZone *z = Keep(sg_CreateWinDeathZone(grid, eCoord(2, 3)));
    EXPECT_EQ(z->CreatorDescriptor().ID(), 340);
    EXPECT_STREQ(z->CreatorDescriptor().GetName(), "zone");
    z->GetID();
    tJUST_CONTROLLED_PTR<nMessage> m(new nMessage(z->CreatorDescriptor()));
    z->WriteCreate(*m);

    // The client state must be set before the copy is made, because it is the client's way of
    // building a zone that is tested here.
    sn_SetNetStateRaw(nCLIENT);
    m->ResetRead();
    nNetObjectRegistrar registrar;
    tJUST_CONTROLLED_PTR<gZone> copy(new gZone(*m));
    EXPECT_TRUE(m->End());
    gZone &made = *copy;
    // typeid compares the exact type. A cast to gZone would succeed for a death zone as well and
    // prove nothing.
    EXPECT_EQ(typeid(made), typeid(gZone));
    // a zone made on a server counts its time from 0
    EXPECT_FLOAT_EQ(copy->LastTime(), 0);
    EXPECT_FLOAT_EQ(copy->ReferenceTime(), 0);
    EXPECT_FLOAT_EQ(copy->GetRotationSpeed(), 0.3f);
    // The copy is let go before Server() is called, so it does not outlive the client part of the
    // test.
    copy = nullptr;
    Server();
}

TEST_F(ZoneTest, ShortAndBrokenSyncs)
{
    // a sync of an older server: the object's fields only
    gZone *z = Keep(new ProbeZone(grid, eCoord(5, 6)));
    // Holds a time of 2, one coordinate pair and the position (5, 6), and ends there, with no
    // colour and no functions.
    tJUST_CONTROLLED_PTR<nMessage> old(new nMessage(sg_CycleDescriptor()));
    *old << 2.0f << eCoord(0, 0) << eCoord(5, 6);
    z->ReadSync(*old);
    // Without functions in the message the zone works its radius out from its settings: the
    // initial size plus two seconds of expansion, the 2 being the time in the sync. The rotation
    // speed becomes 0.3.
    EXPECT_FLOAT_EQ(z->GetRadius(), sg_ZoneSettings().winZoneInitialSize + 2 * sg_ZoneSettings().winZoneExpansion);
    EXPECT_FLOAT_EQ(z->GetRotationSpeed(), 0.3f);
    EXPECT_FLOAT_EQ(z->GetPosition().y, 6);

    // a function that ends in the middle drops the message
    tJUST_CONTROLLED_PTR<nMessage> cut(new nMessage(sg_CycleDescriptor()));
    *cut << 2.0f << eCoord(0, 0) << eCoord(5, 6) << 1.0f << 1.0f << 1.0f << 2.0f;
    // After the colour and the reference time comes the word that opens a function, then an offset
    // but no slope. Reading must throw nIgnore at that point and not go on with half a function.
    cut->Write(static_cast<unsigned short>(1));
    *cut << 1.0f;
    EXPECT_THROW(z->ReadSync(*cut), nIgnore);

}

// -------------------------------------------------------------- fortress zones

class FortressTest : public ZoneTest
{
protected:
    // The zone has no owner yet. RoundBegin gives it one, so the owner's cycle has to be on the
    // grid before that call and the enemies are best added after it.
    gBaseZoneHack *Fortress(eCoord centre, float radius = 5)
    {
        gBaseZoneHack *z = Keep(new gBaseZoneHack(grid, centre));
        z->SetRadius(radius).SetRotationSpeed(0.3f);
        return z;
    }
};

// The rates add up: each enemy gives 0.5 per second, the decay takes 0.1 and a defender 0.25. One
// enemy makes 0.4, with a defender 0.15, and two enemies make 0.9. A defender alone would give
// -0.35, but the meter stops at 0.
TEST_F(FortressTest, TheMeterFillsWithEnemiesAndDrainsWithDefenders)
{
    struct
    {
        int enemies, defenders;
        float perSecond;
    } const cases[] = {
        {1, 0, 0.4f},  // conquest minus decay
        {1, 1, 0.15f}, // a defender slows it
        {2, 0, 0.9f},
        {0, 1, 0.0f}, // never below empty
    };
    for (auto const &c : cases)
    {
        zoneClock = 0;
        eTeam *owners = NewTeam();
        eTeam *enemies = NewTeam();
        // At distance 20 this cycle decides who owns the zone but is outside its radius, so it
        // does not count as a defender.
        PlayerAt("Owner", eCoord(20, 0), owners); // nearest outside: the owner
        gBaseZoneHack *z = Fortress(eCoord(0, 0));
        for (int i = 0; i < c.defenders; ++i)
            PlayerAt("Defender", eCoord(0, 1), owners);
        RoundBegin();
        ASSERT_EQ(z->Team(), owners);
        // The enemies come after the round has begun; at distance 1 they would otherwise be the
        // nearest cycles and own the zone themselves.
        for (int i = 0; i < c.enemies; ++i)
            PlayerAt("Enemy", eCoord(1, 0), enemies);
        // Exactly one second, so the meter can be compared with the rate directly.
        RunTo({z}, 1);
        EXPECT_NEAR(z->ConquestMeter(), c.perSecond, 1e-3) << c.enemies << " " << c.defenders;
        NextCase();
    }
}

// At 0.4 per second the meter holds 0.96 after 2.4 seconds and passes 1 soon after 2.5, so the two
// runs end just before and just after the conquest.
TEST_F(FortressTest, OneEnemyConquersAfterTwoAndAHalfSeconds)
{
    // One owner at least must die in the collapse, which the end of this test relies on.
    sg_ZoneSettings().conqueredKillMin = 1;
    eTeam *owners = NewTeam();
    ePlayerNetID *owner = PlayerAt("Owner", eCoord(0, 8), owners);
    gBaseZoneHack *z = Fortress(eCoord(0, 0));
    RoundBegin();
    ASSERT_EQ(z->Team(), owners);
    ePlayerNetID *enemy = PlayerAt("Enemy", eCoord(1, 0));
    // Drops the lines written while the round was set up, so the searches below see only what the
    // conquest writes.
    ClearLadder();
    RunTo({z}, 2.4f);
    EXPECT_EQ(z->GetState(), gBaseZoneHack::State_Active);
    RunTo({z}, 2.6f);
    EXPECT_NE(z->GetState(), gBaseZoneHack::State_Active);
    // The line names the owning team and then the centre of the zone, here 0 0.
    EXPECT_NE(Ladder().find("BASEZONE_CONQUERED owner 0 0"), std::string::npos) << Ladder();
    EXPECT_NE(Ladder().find("BASEZONE_CONQUERER enemy"), std::string::npos) << Ladder();
    EXPECT_EQ(Ladder().find("BASEZONE_CONQUERER owner"), std::string::npos) << Ladder();
    EXPECT_EQ(sg_RoundWinners().wishWinner, enemy->CurrentTeam()->ListID() + 1);
    EXPECT_STREQ(sg_RoundWinners().wishWinnerMessage.c_str(), "$player_win_conquest");

    // the collapse: the radius shrinks by half of it per second; once gone,
    // the owner dies
    RunTo({z}, 2.8f);
    // The step that fills the meter only marks the conquest; the collapse is seen a little later.
    // Radius 5 shrinking by 2.5 per second lasts two seconds, so the zone is still there at 4.4
    // and gone by 5.
    EXPECT_EQ(z->GetState(), gBaseZoneHack::State_Collapsing);
    EXPECT_LT(z->GetExpansionSpeed(), 0);
    RunTo({z}, 4.4f);
    // The owner stands at distance 8, outside the zone throughout, so it is the end of the
    // collapse that kills and not a contact.
    EXPECT_TRUE(owner->Object()->Alive());
    RunTo({z}, 5.0f);
    EXPECT_FALSE(Listed(z));
    EXPECT_FALSE(owner->Object()->Alive());
    EXPECT_TRUE(enemy->Object()->Alive());
    EXPECT_TRUE(Told("player_kill_collapse(Owner")) << Said();
}

// The score is divided among the conquering teams in whole points and the rest is lost: 10 for two
// teams gives 5 each, 10 for three gives 3 each.
TEST_F(FortressTest, ConquerorsShareTheScore)
{
    struct
    {
        int teams, each;
    } const cases[] = {{2, 5}, {3, 3}};
    sg_ZoneSettings().conqueredScore = 10;
    sg_ZoneSettings().conqueredWin = 0;
    for (auto const &c : cases)
    {
        zoneClock = 0;
        eTeam *owners = NewTeam();
        PlayerAt("Owner", eCoord(0, 9), owners);
        gBaseZoneHack *z = Fortress(eCoord(0, 0));
        RoundBegin();
        std::vector<eTeam *> conquerors;
        for (int i = 0; i < c.teams; ++i)
        {
            conquerors.push_back(NewTeam());
            PlayerAt("Enemy", eCoord(1, static_cast<float>(i)), conquerors.back());
        }
        // A single enemy would need 2.5 seconds. Two or more fill the meter faster, at 0.9 per
        // second or above, so two seconds are enough.
        RunTo({z}, 2);
        ASSERT_NE(z->GetState(), gBaseZoneHack::State_Active);
        for (eTeam *t : conquerors)
            EXPECT_EQ(t->Score(), c.each) << c.teams;
        NextCase();
    }
}

TEST_F(FortressTest, TheCollapseKillsTheShareOfOwnersNearestTheCentre)
{
    // Half of four owners is two, more than the minimum of one, so the ratio decides. A and B, at
    // distances 6 and 7, die; C and D live.
    sg_ZoneSettings().conqueredKillRatio = 0.5f;
    sg_ZoneSettings().conqueredKillMin = 1;
    eTeam *owners = NewTeam();
    // The team must have room for all four owners before they join; the assertion below confirms
    // that they did.
    eTeam::maxPlayers = 4;
    std::vector<ePlayerNetID *> o = {PlayerAt("A", eCoord(0, 6), owners), PlayerAt("B", eCoord(0, 7), owners),
                                     PlayerAt("C", eCoord(0, 8), owners), PlayerAt("D", eCoord(0, 9), owners)};
    ASSERT_EQ(owners->NumPlayers(), 4);
    gBaseZoneHack *z = Fortress(eCoord(0, 0));
    RoundBegin();
    PlayerAt("Enemy", eCoord(1, 0));
    // Six seconds cover the 2.5 of the conquest and the two of the collapse with time to spare.
    RunTo({z}, 6);
    ASSERT_FALSE(Listed(z));
    std::vector<bool> alive;
    for (ePlayerNetID *p : o)
        alive.push_back(p->Object()->Alive());
    EXPECT_EQ(alive, (std::vector<bool>{false, false, true, true}));
}

TEST_F(FortressTest, TheCollapseStopsAtAnOwnerThatCannotDie)
{
    // Asks for far more kills than there are owners. The undying one would stay the nearest living
    // owner for good, so the zone has to stop by itself when a kill has no effect.
    sg_ZoneSettings().conqueredKillMin = 1000;
    eTeam *owners = NewTeam();
    ePlayerNetID *mortal = PlayerAt("Mortal", eCoord(0, 6), owners);
    ePlayerNetID *undying = Human("Undying");
    Join(undying, owners);
    CycleAt(eCoord(0, 7), undying, true);
    gBaseZoneHack *z = Fortress(eCoord(0, 0));
    RoundBegin();
    PlayerAt("Enemy", eCoord(1, 0));
    RunTo({z}, 6);
    ASSERT_FALSE(Listed(z));
    EXPECT_FALSE(mortal->Object()->Alive());
    EXPECT_TRUE(undying->Object()->Alive());
    // one announcement each, not one per kill asked for
    std::string const said = Said();
    int announced = 0;
    // Each search starts one character after the last match, so no announcement is counted twice.
    // One for each of the two owners is expected, the undying one included.
    for (size_t at = said.find("player_kill_collapse("); at != std::string::npos;
         at = said.find("player_kill_collapse(", at + 1))
        ++announced;
    EXPECT_EQ(announced, 2) << said;
}

// RoundBegin asks the zone created last first. In the first half that is the far zone, and still
// the near one must end up with the team, so the order of creation may not decide the owner.
TEST_F(FortressTest, TheLimitPerTeamLeavesTheFartherZoneWithoutOwner)
{
    sg_ZoneSettings().maxPerTeam = 1;
    eTeam *team = NewTeam();
    PlayerAt("Alice", eCoord(0, 0), team);
    gBaseZoneHack *nearZone = Fortress(eCoord(2, 0));
    gBaseZoneHack *farZone = Fortress(eCoord(30, 0));
    tJUST_CONTROLLED_PTR<gBaseZoneHack> holdNear(nearZone), holdFar(farZone);
    RoundBegin();
    EXPECT_EQ(nearZone->Team(), team);
    EXPECT_TRUE(Listed(nearZone));
    float r, g, b;
    nearZone->GetColor(r, g, b); // the owner's colour
    EXPECT_FLOAT_EQ(r, team->R() / 15.0f);
    EXPECT_FLOAT_EQ(g, team->G() / 15.0f);
    EXPECT_FLOAT_EQ(b, team->B() / 15.0f);
    // The distance is kept squared: the cycle is 2 away and the value is 4.
    EXPECT_FLOAT_EQ(nearZone->OwnerDistance(), 4);
    EXPECT_EQ(farZone->Team(), nullptr);
    EXPECT_FALSE(Listed(farZone));
    EXPECT_EQ(CountFortresses(), 1);

    // created in the other order, the near zone chooses first and the far
    // one finds the team at its limit
    eGameObject::DeleteAll(grid);
    players_.clear();
    team = NewTeam();
    // Now the far zone is created first and is therefore asked last.
    gBaseZoneHack *far2 = Fortress(eCoord(30, 0));
    gBaseZoneHack *near2 = Fortress(eCoord(2, 0));
    tJUST_CONTROLLED_PTR<gBaseZoneHack> hold2(far2), hold3(near2);
    PlayerAt("Bob", eCoord(0, 0), team);
    RoundBegin();
    EXPECT_EQ(near2->Team(), team);
    EXPECT_EQ(far2->Team(), nullptr);
    EXPECT_EQ(CountFortresses(), 1);
}

TEST_F(FortressTest, ANegativeLimitOrNoCycleLeavesZonesWithoutOwner)
{
    // Two separate reasons to stay without an owner: no cycle on the grid at all, or a negative
    // limit although a cycle stands right next to the zone. In both cases the zone leaves the grid
    // at the start of the round.
    struct
    {
        int limit;
        bool cycle;
    } const cases[] = {{0, false}, {-1, true}};
    for (auto const &c : cases)
    {
        sg_ZoneSettings().maxPerTeam = c.limit;
        if (c.cycle)
            PlayerAt("Alice", eCoord(0, 0));
        Fortress(eCoord(1, 0));
        RoundBegin();
        EXPECT_EQ(CountFortresses(), 0) << c.limit;
        eGameObject::DeleteAll(grid);
        players_.clear();
    }
}

// The enemy is last inside at 0.3, so the timeout of one second has run out by 1.5. With a
// positive decay the zone just stays active; with a negative one it collapses.
TEST_F(FortressTest, TheTimeOutCollapsesOnlyWithANegativeDecay)
{
    sg_ZoneSettings().conquestTimeout = 1;
    struct
    {
        float decay;
        bool collapses;
        char const *told;
    } const cases[] = {{0.1f, false, nullptr}, {-0.1f, true, "zone_collapse_harmless(Owner"}};
    for (auto const &c : cases)
    {
        zoneClock = 0;
        console.Clear();
        // Even with the decay at -0.1 one enemy adds only 0.6 per second, at most 0.9 in 1.5
        // seconds, so the meter cannot fill and the collapse must come from the timeout.
        sg_ZoneSettings().conquestDecayRate = c.decay;
        eTeam *owners = NewTeam();
        PlayerAt("Owner", eCoord(0, 9), owners);
        gBaseZoneHack *z = Fortress(eCoord(0, 0));
        RoundBegin();
        ePlayerNetID *enemy = PlayerAt("Enemy", eCoord(1, 0));
        RunTo({z}, 0.3f);
        EXPECT_EQ(z->EnemyTeamCount(), 1);
        // A dead cycle no longer counts as a contact, so killing it is the same as an enemy
        // leaving the zone.
        enemy->Object()->Kill();
        RunTo({z}, 1.5f);
        EXPECT_EQ(z->EnemyTeamCount(), 0) << c.decay;
        EXPECT_EQ(z->GetState() != gBaseZoneHack::State_Active, c.collapses) << c.decay;
        if (c.told)
        {
            EXPECT_TRUE(Told(c.told)) << Said();
        }
        NextCase();
    }
}

TEST_F(FortressTest, HeldToTheEndOfTheRound)
{
    sg_ZoneSettings().heldScore = 3;
    eTeam *owners = NewTeam();
    PlayerAt("Owner", eCoord(0, 9), owners);
    gBaseZoneHack *z = Fortress(eCoord(0, 0));
    RoundBegin();
    // Paying the score also moves the zone out of the active state, and that change keeps the
    // second call from paying again.
    z->OnRoundEnd();
    EXPECT_EQ(owners->Score(), 3);
    EXPECT_EQ(z->GetState(), gBaseZoneHack::State_Conquered);
    z->OnRoundEnd(); // held once
    EXPECT_EQ(owners->Score(), 3);
}

// As long as two teams own active zones there is no survivor. Once one zone is conquered, the
// owner of the other is the last one and is declared the winner.
TEST_F(FortressTest, TheLastOwnerOfActiveZonesWins)
{
    eTeam *a = NewTeam();
    eTeam *b = NewTeam();
    // The two bases lie 40 apart, so each zone finds its own team's cycle nearest.
    PlayerAt("Alice", eCoord(0, 9), a);
    PlayerAt("Bob", eCoord(40, 9), b);
    gBaseZoneHack *za = Fortress(eCoord(0, 0));
    gBaseZoneHack *zb = Fortress(eCoord(40, 0));
    RoundBegin();
    ASSERT_EQ(za->Team(), a);
    ASSERT_EQ(zb->Team(), b);
    za->CheckSurvivor();
    EXPECT_FALSE(za->IsSurvivor());
    EXPECT_FALSE(zb->IsSurvivor());

    // Alice takes Bob's zone: Alice's team holds the only active one
    sg_ZoneSettings().conqueredWin = 0;
    PlayerAt("Carol", eCoord(40, 1), a);
    // Carol alone needs 2.5 seconds for the zone. The test does not call CheckSurvivor again, so
    // the steps themselves must lead to the decision.
    RunTo({za, zb}, 3);
    EXPECT_TRUE(za->IsSurvivor());
    EXPECT_EQ(sg_RoundWinners().wishWinner, a->ListID() + 1);
    EXPECT_STREQ(sg_RoundWinners().wishWinnerMessage.c_str(), "$player_win_conquest");
}

// --------------------------------------------------------- the map's elements

class MapZoneTest : public map_test::MapTest
{
};

// Loads four Zone elements, of which three make zones: the unknown effect is skipped, while the
// win zone is created even though it has no shape.
TEST_F(MapZoneTest, ZoneElementsCreateScaledZones)
{
    ASSERT_TRUE(Load(map_test::MapText("<Zone effect=\"death\"><ShapeCircle radius=\"4\" growth=\"2\">"
                                       "<Point x=\"10\" y=\"20\"/></ShapeCircle></Zone>"
                                       "<Zone effect=\"fortress\"><ShapeCircle radius=\"1\">"
                                       "<Point x=\"2\" y=\"2\"/></ShapeCircle></Zone>"
                                       "<Zone effect=\"win\"/><Zone effect=\"sing\"><ShapeCircle radius=\"1\">"
                                       "<Point x=\"1\" y=\"1\"/></ShapeCircle></Zone>")))
        << console_.Text();
    grid_->Create();
    // The scale applies to lengths, so at 0.5 the centre (10, 20) becomes (5, 10), the radius 4
    // becomes 2 and the growth 2 becomes 1. The rotation speed stays 0.3.
    parser_.InstantiateMap(0.5f);
    tList<eGameObject> &objects = grid_->GameObjects();
    ASSERT_EQ(objects.Len(), 3);
    auto *death = dynamic_cast<gDeathZoneHack *>(objects(0));
    ASSERT_NE(death, nullptr);
    EXPECT_FLOAT_EQ(death->GetPosition().x, 5);
    EXPECT_FLOAT_EQ(death->GetPosition().y, 10);
    EXPECT_FLOAT_EQ(death->GetRadius(), 2);
    EXPECT_FLOAT_EQ(death->GetExpansionSpeed(), 1);
    EXPECT_FLOAT_EQ(death->GetRotationSpeed(), 0.3f);
    EXPECT_NE(dynamic_cast<gBaseZoneHack *>(objects(1)), nullptr);
    auto *win = dynamic_cast<gWinZoneHack *>(objects(2));
    ASSERT_NE(win, nullptr);
    // Without a shape there is no radius to read, so it stays 0.
    EXPECT_FLOAT_EQ(win->GetRadius(), 0);

    // a client builds none
    grid_->Clear();
    // The same parsed map is instantiated again, now as a client, so only the net state can
    // explain the empty grid.
    sn_SetNetStateRaw(nCLIENT);
    grid_->Create();
    parser_.InstantiateMap(1);
    sn_SetNetStateRaw(nSTANDALONE);
    EXPECT_EQ(grid_->GameObjects().Len(), 0);
}
} // namespace
