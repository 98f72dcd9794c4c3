"""A real server whose clients play rounds: each client on its own loopback
address with a human player whose round states are followed (and
reported), waits for goals and console texts that let rounds pass, and the
rounds of the ladder log one by one (Python 3 standard library only).

A round ends by the rules once its cycles are dead or decided, or when an
operator declares a winner: end_rounds(name) makes the waits do so at
every round in play. AIRoundServer gives the server the bundled AI
characters, so that the AI players its settings ask for can join."""

import re
import shutil
import time

import vxgame
import vxhttp
import vxplayer
import vxserver
import vxvote

BOUND = 60.0
ROUND_END = "Deleting the round's objects..."
# the announcement of a round in play
ROUND_START = re.compile(r"^\[\d+\] (?:Round \d+ of \d+ begins\.|Golden goal: )", re.M)


class RoundServer(vxplayer.Watched, vxvote.VoteServer):
    def __init__(self, binary, data, extra="", **kw):
        super().__init__(binary, data, "LADDERLOG_WRITE_ONLINE_PLAYER 1\n" + extra, **kw)
        self.winner = None
        self.declared = 0
        # rounds announced in the output up to offset _counted (a line's
        # start): counted on from there at every poll, not from the start
        self._begun = 0
        self._counted = 0

    def _rounds_begun(self):
        out = self.srv.stdout()
        # whole lines only: an announcement still being written is counted
        # once its line is complete
        end = out.rfind("\n", self._counted) + 1
        if end > self._counted:
            self._begun += len(ROUND_START.findall(out, self._counted, end))
            self._counted = end
        return self._begun

    def end_rounds(self, name):
        """From now on every round in play is ended as an operator would:
        "DECLARE_ROUND_WINNER name" once it is announced (None: no more)."""
        self.winner = name
        # the round announced last is still in play
        self.declared = max(self._rounds_begun() - 1, 0)

    def _declare(self):
        if not self.winner:
            return
        begun = self._rounds_begun()
        if begun > self.declared:
            self.declared = begun
            self.command("DECLARE_ROUND_WINNER " + self.winner)

    def until(self, clients, predicate, what, timeout=BOUND):
        """As Watched.until; ends the rounds on the way when asked to."""
        def check():
            self._declare()
            return predicate()
        super().until(clients, check, what, timeout)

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

    def play_fetched_map(self, until, clients, where, map_file):
        """Has the map map_file played, fetched from the repository at
        where (the download starts once the round in play has ended),
        waiting through until(clients, predicate, what), which the caller
        may do more in. Returns the seconds from the download's start to
        its arrival and to a round on the map."""
        start = len(self.srv.stdout())
        self.command("MAP_FILE " + map_file)
        downloading = "Downloading %s%s" % (where, map_file)
        until(clients, lambda: self.srv.stdout().find(downloading, start) >= 0, "the map's download")
        asked = time.monotonic()
        until(clients, lambda: self.srv.stdout().find("OK\n", start) >= 0, "the map's arrival")
        came = time.monotonic() - asked
        until(clients, lambda: ROUND_START.search(self.srv.stdout(), start), "a round on the map")
        played = time.monotonic() - asked
        if "back to the map" in self.srv.stdout()[start:]:
            raise AssertionError("the map was not played%s" % self.srv.describe())
        return came, played

    def rounds_after(self, clients, start, count):
        """Waits until count rounds started behind start; returns the ladder
        text of each of them (from its "NEW_ROUND" to the next one)."""
        self.until(clients, lambda: self.srv.stdout().count("[L] NEW_ROUND ", start) > count,
                   "%d rounds" % count, BOUND * count)
        text = self.srv.stdout()[start:]
        parts = text.split("[L] NEW_ROUND ")
        return parts[1:count + 1]


# where a test's server may look for a map it lacks: loopback only
LOOPBACK_REPOSITORIES = ("RESOURCE_REPOSITORY_SERVER http://127.0.0.1:9/resource/\n"
                         "RESOURCE_REPOSITORY_CLIENT http://127.0.0.1:9/resource/\n")


def field_map(name, field):
    """A map document "T/c/<name>-1.vxmap.xml" holding the elements of field
    (walls, spawn points)."""
    return ('<?xml version="1.0"?>\n'
            '<!DOCTYPE Resource SYSTEM "vxmap-0.2.8.dtd">\n'
            '<Resource type="vxmap" name="%s" version="1" author="T" category="c">'
            '<Map><World><Field>%s</Field></World></Map></Resource>\n' % (name, field))


def map_repository(map_file, name, field):
    """A repository (a vxhttp.Responder, to be started with "with") that
    serves field_map(name, field) at "/resource/<map_file>" alone."""
    served = field_map(name, field)
    return vxhttp.Responder(lambda path: (200, served) if path == "/resource/" + map_file else (404, "unknown"))


class MapRoundServer(RoundServer):
    """A round server that plays the map map_file of maps ({resource path:
    text}), kept in a resource folder of the test's own and removed with the
    server."""

    def __init__(self, binary, data, maps, map_file, extra="", **kw):
        self.resources = vxserver.mkdtemp_without_colour_code("vxmap-")
        try:
            vxserver.VxServer.write_files(self.resources, maps)
            super().__init__(binary, data, extra + LOOPBACK_REPOSITORIES + "MAP_FILE %s\n" % map_file,
                             args=["--resourcedir", self.resources], **kw)
        except BaseException:
            shutil.rmtree(self.resources, ignore_errors=True)
            raise

    def __exit__(self, *exc):
        try:
            return super().__exit__(*exc)
        finally:
            shutil.rmtree(self.resources, ignore_errors=True)


def ai_characters(data):
    """The bundled AI characters: the text of "aiplayers.cfg", which the
    server reads from its configuration directory."""
    with open(data + "/config/aiplayers.cfg", encoding="latin-1") as f:
        return f.read()


class AIRoundServer(RoundServer):
    """A round server that knows the bundled AI characters, so that the AI
    players the extra settings ask for can join."""

    def __init__(self, binary, data, extra="", **kw):
        super().__init__(binary, data, extra, **kw)
        self.srv.write_files(self.srv.config, {"aiplayers.cfg": ai_characters(data)})


def team_of(round_text, name):
    """The team a player is in in one round's ladder text (None: none)."""
    m = re.search(r"^\[L\] ONLINE_PLAYER %s \S+(?: (\S+))?$" % name, round_text, re.M)
    assert m, round_text
    return m.group(1)
