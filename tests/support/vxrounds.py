"""A real server whose clients play rounds: each client on its own loopback
address with a human player whose round states are followed (and
reported), waits for goals and console texts that let rounds pass, and the
rounds of the ladder log one by one (Python 3 standard library only)."""

import re

import vxgame
import vxplayer
import vxvote

BOUND = 60.0
ROUND_END = "Deleting the round's objects..."


class RoundServer(vxplayer.Watched, vxvote.VoteServer):
    def __init__(self, binary, data, extra=""):
        super().__init__(binary, data, "LADDERLOG_WRITE_ONLINE_PLAYER 1\n" + extra)

    def joined(self, host, name, report=True):
        """A client on host with the human player name, entered, its round
        states followed (and reported when report is set)."""
        c = self.vote_client(host)
        follower = vxgame.follow(c, report)
        oid = c.create_player(name)
        self.printed([c], "[L] PLAYER_ENTERED %s " % name.lower())
        return c, oid, follower

    def goal(self, clients, follower, goal, start=0):
        """Waits until the follower took goal after its first start goals."""
        self.until(clients, lambda: goal in follower.goals[start:], "goal %d (%r)" % (goal, follower.goals),
                   BOUND)

    def printed(self, clients, text, start=0, timeout=BOUND):
        """As Watched.printed, with a bound that lets rounds pass."""
        self.until(clients, lambda: self.srv.stdout().find(text, start) >= 0, repr(text), timeout)
        return self.srv.stdout().find(text, start) + len(text)

    def rounds_after(self, clients, start, count):
        """Waits until count rounds started behind start; returns the ladder
        text of each of them (from its "NEW_ROUND" to the next one)."""
        self.until(clients, lambda: self.srv.stdout().count("[L] NEW_ROUND ", start) > count,
                   "%d rounds" % count, BOUND * count)
        text = self.srv.stdout()[start:]
        parts = text.split("[L] NEW_ROUND ")
        return parts[1:count + 1]


def team_of(round_text, name):
    """The team a player is in in one round's ladder text (None: none)."""
    m = re.search(r"^\[L\] ONLINE_PLAYER %s \S+(?: (\S+))?$" % name, round_text, re.M)
    assert m, round_text
    return m.group(1)
