"""Teams on the real server over UDP, each client on its own loopback
address: new teams and joining through the players' control messages, the
ladder lines in their order, the team objects the clients are sent, the
console listing of teams, and refused requests."""

import re
import unittest

import vxlogin
import vxobjects
import vxplayer
import vxserver
import vxteam

ARGS = None
BOUND = 30.0


class Server(vxplayer.Watched, vxplayer.PlayerServer):
    def __init__(self, extra=""):
        super().__init__(ARGS.server, ARGS.data, extra)

    def line(self, clients, line, start=0):
        """As Watched.line, with a bound that lets a round pass."""
        text = "[L] " + line + "\n"
        self.until(clients, lambda: self.srv.stdout().find(text, start) >= 0, repr(line), 2 * BOUND)
        return self.srv.stdout().find(text, start) + len(text)


def console_texts(client):
    return [m.reader().string() for m in vxobjects.unique(client.received, vxlogin.CONSOLE_OUT)]


class Joining(unittest.TestCase):
    def test_new_team_join_and_leave_in_ladder_order(self):
        # the rules in force (single player or not) hand their team limits on
        limits = "".join("%s%s %d\n" % (prefix, name, value) for prefix in ("", "SP_")
                         for name, value in (("TEAM_MAX_PLAYERS", 3), ("TEAM_MAX_IMBALANCE", 2)))
        with Server("AUTO_TEAM 0\n" + limits) as s:
            a = s.player_client("127.0.0.2")
            b = s.player_client("127.0.0.3")
            alice = a.create_player("Alice")
            bob = b.create_player("Bob")
            end = s.line([a, b], "PLAYER_ENTERED alice 127.0.0.2 Alice")
            end = max(end, s.line([a, b], "PLAYER_ENTERED bob 127.0.0.3 Bob"))
            self.assertNotIn("TEAM_", s.srv.stdout(), "no automatic teams")

            # Alice founds a team and is in it at once
            vxteam.new_team(a, alice)
            end = s.line([a, b], "TEAM_CREATED alice", end)
            end = s.line([a, b], "TEAM_PLAYER_ADDED alice alice", end)
            team = vxteam.wait_for_team(b, lambda t: t.name == "Alice", BOUND)
            self.assertIsNotNone(team, s.srv.describe())
            self.assertEqual((team.max_players, team.max_imbalance, team.score), (3, 2, 0))

            # Bob asks to join it; the server applies the wish when the next
            # round begins, and the team of two takes its colour's name
            vxteam.join_team(b, bob, team.id)
            end = s.line([a, b], "TEAM_PLAYER_ADDED alice bob", end)
            p = a.wait_for_player(lambda p: p.id == bob and p.team == team.id, BOUND)
            self.assertIsNotNone(p, s.srv.describe())
            end = s.line([a, b], "TEAM_RENAMED alice team_blue", end)

            # the console lists the team of two in its V formation
            s.command("TEAMS")
            s.printed([a, b], "Team blue:\n#2 Bob\n#1   Alice\n\n")

            # Bob founds his own team and moves there at the next round
            vxteam.new_team(b, bob)
            end = s.line([a, b], "TEAM_CREATED bob", end)
            s.command("DECLARE_ROUND_WINNER Alice")  # the round ends as an operator would end it
            end = s.line([a, b], "TEAM_PLAYER_REMOVED team_blue bob", end)
            end = s.line([a, b], "TEAM_PLAYER_ADDED bob bob", end)
            s.command("TEAMS")
            s.printed([a, b], "There are no teams with more than one member.\n", end)

            # Alice leaves the game: her team goes with her
            a.logout()
            left = re.compile(r"\[L\] TEAM_PLAYER_REMOVED (\S+) alice\n")
            s.until([b], lambda: left.search(s.srv.stdout(), end), "Alice leaving her team")
            m = left.search(s.srv.stdout(), end)
            s.line([b], "TEAM_DESTROYED " + m.group(1), m.end())
            self.assertNotIn("TEAM_DESTROYED bob", s.srv.stdout())

    def test_automatic_teams_fill_up_to_the_preferred_size(self):
        with Server() as s:
            a = s.player_client("127.0.0.2")
            b = s.player_client("127.0.0.3")
            a.create_player("Alice", team_size=3)
            end = s.line([a, b], "TEAM_PLAYER_ADDED alice alice")
            b.create_player("Bob", team_size=3)
            s.line([a, b], "TEAM_PLAYER_ADDED alice bob", end)
            self.assertEqual(s.srv.stdout().count("TEAM_CREATED"), 1, s.srv.stdout())


class Refusals(unittest.TestCase):
    def test_refused_requests_are_told_to_the_owner(self):
        with Server("AUTO_TEAM 0\nALLOW_TEAM_CHANGE 0\n") as s:
            a = s.player_client("127.0.0.2")
            alice = a.create_player("Alice")
            s.line([a], "PLAYER_ENTERED alice 127.0.0.2 Alice")
            vxteam.new_team(a, alice)
            s.until([a], lambda: any("Team changes are not allowed" in t for t in console_texts(a)),
                    "the refusal")
            self.assertNotIn("TEAM_CREATED", s.srv.stdout())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
