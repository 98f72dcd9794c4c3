"""Maps on the real server: before it lets anybody in, the server checks
the map it is to host. The default map passes; a map chosen with MAP_FILE
is read with its settings (commands refused) and its spawn points found; a
map that cannot be used prints why and the default map is used instead.
A map that would cost the loop half a minute is refused while it is read:
the loop stands still for seconds at most on its own account, as a client's
questions measure it less the loop's own waits for a core (vxprobe)."""

import contextlib
import os
import re
import shutil
import time
import unittest

import vxclient
import vxcycles
import vxhttp
import vxgame
import vxplayer
import vxprobe
import vxlogin
import vxrounds
import vxserver

ARGS = None
DEFAULT_MAP = "Anonymous/polygon/regular/square-1.0.1.vxmap.xml"
REVERTING = "The map could not be used; back to the map"
# the most bytes of a map, on disk as for a download
MOST_BYTES = 16 << 20
LARGER = "a file larger than a map may be"
# the most pieces of walls a map may build
MOST_PIECES = 60000
NAPPING = "Nobody is online; napping"
# the refusal of a setting a map may not change, whichever it is
OPERATORS = "that setting is left to the server's operator, never to a map.\n"


def map_text(field, settings="", subset="", name="m"):
    """A map document at author T, category c, version 1."""
    doctype = '<!DOCTYPE Resource SYSTEM "vxmap-0.2.8.dtd"%s>' % (
        " [%s]" % subset if subset else "")
    return ('<?xml version="1.0"?>\n%s\n'
            '<Resource type="vxmap" name="%s" version="1" author="T" category="c">'
            '<Map>%s<World><Field>%s</Field></World></Map></Resource>\n'
            % (doctype, name, "<Settings>%s</Settings>" % settings if settings else "", field))


SQUARE = ('<Wall><Point x="0" y="0"/><Point x="0" y="300"/><Point x="300" y="300"/>'
          '<Point x="300" y="0"/><Point x="0" y="0"/></Wall>')
SPAWN = '<Spawn x="150" y="20" xdir="0" ydir="1"/>'
# the repositories of a test: loopback only
REPOSITORIES = ("RESOURCE_REPOSITORY_SERVER http://127.0.0.1:9/resource/\n"
                "RESOURCE_REPOSITORY_CLIENT http://127.0.0.1:9/resource/\n")


def crossing_walls(n):
    """n full-length walls each way, every one crossing all of the other way:
    n * n crossings, each a grid point."""
    walls = []
    for i in range(n):
        walls.append('<Wall><Point x="%d" y="-1"/><Point x="%d" y="%d"/></Wall>' % (3 * i, 3 * i, 3 * n))
        walls.append('<Wall><Point x="-1" y="%d"/><Point x="%d" y="%d"/></Wall>' % (3 * i, 3 * n, 3 * i))
    return "".join(walls)


def pieces_past_the_bound():
    """One wall of a piece more than a map may build, every piece at one
    point: refused by the bound on a map's work, as walls that reach the bound
    on grid points are, at a third of their cost."""
    return "<Wall>%s</Wall>" % ('<Point x="1" y="1"/>' * (MOST_PIECES + 1))


def nested_starred_model(depth):
    """A content model that is a full tree of sequences of two, each
    repeated, down to repeated names: 63 nodes at depth 5."""
    if depth == 0:
        return "a*"
    half = nested_starred_model(depth - 1)
    return "(%s,%s)*" % (half, half)


def sent_values(client, name):
    """The values of the synchronised float setting name the client received,
    in order."""
    values = []
    for m in client.received:
        if m.desc == vxlogin.TRANSFER_CONFIG:
            r = m.reader()
            if r.string() == name:
                values.append(r.float())
    return values


class OwnResources:
    """A server with a resource folder of its own holding maps ({relative
    path: text}), removed with the server."""

    # how long the start may take: a map is checked before the server listens
    start_bound = vxserver.TIMEOUT

    def resource_args(self, maps):
        self.resources = vxserver.mkdtemp_without_colour_code("vxmaps-")
        vxserver.VxServer.write_files(self.resources, maps)
        return ["--resourcedir", self.resources]

    def __enter__(self):
        # a server started already (see started_together) is waited for only
        if self.srv.proc is None:
            self.srv.start()
        try:
            self.port, _ = self.srv.wait_listening(self.port, timeout=self.start_bound)
        except BaseException:
            self.srv.stop(check=False)
            raise
        return self

    def ask(self, names):
        """Asks for the values of settings, all at once (one pass of the
        server reads them all); returns where the answers begin for
        answers()."""
        start = len(self.srv.stdout())
        for name in names:
            self.command(name)
        return start

    def answers(self, names, start):
        """The lines the server reported for the settings asked behind start."""
        lines = {}
        for name in names:
            # the name ends where the line goes on: MAX_VOTES is not
            # MAX_VOTES_PER_VOTER
            end = self.srv.wait_for(name + " ", start=start)
            end = self.srv.wait_for("\n", start=end)
            out = self.srv.stdout()
            lines[name] = out[max(out.rfind("\n", start, end - 1) + 1, start):end]
        return lines

    def values_of(self, names):
        """The lines the server reports for settings."""
        return self.answers(names, self.ask(names))

    def value_of(self, name):
        """The line the server reports for a setting."""
        return self.values_of([name])[name]

    def __exit__(self, *exc):
        try:
            return super().__exit__(*exc)
        finally:
            shutil.rmtree(self.resources, ignore_errors=True)


class Server(OwnResources, vxplayer.Watched, vxplayer.PlayerServer):
    """The real server with its own resource folder holding maps and
    MAP_FILE set in its configuration."""

    def __init__(self, maps=None, map_file=None, repositories=REPOSITORIES):
        # a map missing here is fetched from nowhere but loopback
        extra = "CONSOLE_LADDER_LOG 1\n" + repositories
        if map_file:
            extra += "MAP_FILE %s\n" % map_file
        vxlogin.LoginServer.__init__(self, ARGS.server, ARGS.data, extra=extra, args=self.resource_args(maps))

    def verified(self):
        """Waits until the server checked its map and naps; returns the
        standard output up to then."""
        end = self.srv.wait_for(NAPPING)
        return self.srv.stdout()[:end]


@contextlib.contextmanager
def started_together(servers, start_bound=vxserver.TIMEOUT):
    """Enters the servers as one: every process starts before the first is
    waited for, and every one is told to quit before the first is waited
    for at the end, so that their start-ups and shut-downs overlap. Each
    may take start_bound to listen."""
    with contextlib.ExitStack() as stack:
        for s in servers:
            s.start_bound = start_bound
            # stopped (unchecked) when the start of another fails first
            stack.callback(s.srv.stop, False)
            s.srv.start()
        for s in servers:
            stack.enter_context(s)

        def quit_all():
            for s in servers:
                if s.srv.running():
                    s.command("QUIT")
        stack.callback(quit_all)
        yield servers


class RoundServer(OwnResources, vxrounds.RoundServer):
    """A server whose clients play rounds on a map of its own resource
    folder."""

    def __init__(self, maps, map_file, extra=""):
        super().__init__(ARGS.server, ARGS.data, REPOSITORIES + "MAP_FILE %s\n" % map_file + extra,
                         args=self.resource_args(maps))


class Maps(unittest.TestCase):
    def test_the_default_map_passes(self):
        with Server() as s:
            out = s.verified()
            for bad in ("Failed", REVERTING, "No spawnpoint", "WARNING", "could not be loaded"):
                self.assertNotIn(bad, out, s.srv.describe())
            self.assertIn(DEFAULT_MAP, s.value_of("MAP_FILE"))

    def test_a_chosen_map_runs_its_settings_and_offers_spawn_points(self):
        custom = "T/c/m-1.vxmap.xml"
        text = map_text(SPAWN + SQUARE, settings='<Setting name="SP_SIZE_FACTOR" value="-2"/>'
                        '<Setting name="QUIT" value="now"/><Setting name=" QUIT" value="now"/>'
                        '<Setting name="CONSOLE_MESSAGE&#9;" value="printed"/>')
        with Server({custom: text}, map_file=custom) as s:
            out = s.verified()
            self.assertNotIn(REVERTING, out, s.srv.describe())
            self.assertNotIn("Failed", out, s.srv.describe())
            self.assertEqual(out.count("The map tries to run the command QUIT"), 2, s.srv.describe())
            self.assertIn("The map tries to run the command CONSOLE_MESSAGE", out)
            self.assertNotIn("printed", out)
            self.assertIn("SP_SIZE_FACTOR", out)
            self.assertIn(custom, s.value_of("MAP_FILE"))
            # nobody plays: the single-player rules size the arena, 2^(-2/2)
            self.assertIn("0.5", s.value_of("REAL_ARENA_SIZE_FACTOR"))
            self.assertTrue(s.srv.running())

    def test_a_map_that_cannot_be_used_prints_why(self):
        # maps that do not load are replaced by the default map on the spot;
        # maps that load but cannot be played revert MAP_FILE
        self.refused_with_their_reasons([
            ("not well-formed", "<Resource><Map>", "Failed to parse", False),
            ("invalid", map_text("<Tree/>" + SPAWN), "Failed to validate.", False),
            ("entities", map_text(SPAWN, subset='<!ENTITY a "1">'), "maps may declare no entities", False),
            ("too many axes", map_text('<Axes number="99999"/>' + SPAWN), "driving directions", False),
            ("no spawn point", map_text(SQUARE), "No spawnpoint available.", True),
            ("misplaced", map_text(SPAWN, name="other"), "is not stored where it belongs", True),
            ("its own document type", map_text("<Tree/>" + SPAWN, subset="<!ELEMENT Tree EMPTY>"
                                               "<!ELEMENT Field ANY>"), "Failed to validate.", False),
            # walls beyond the arena's reach would leave their lines
            ("beyond the arena", map_text(SPAWN + '<Wall><Point x="0" y="0"/><Point x="1000000" y="0"/></Wall>'),
             "the most an arena holds; it is refused.", True),
            # a line break and a colour code in the map's text are shown, not obeyed
            ("text that would forge a line", map_text('<Wall><Point x="1e30&#10;0xff0000forged" y="0"/></Wall>'),
             'x="1e30 #ff0000forged"', False),
            ("identifiers", map_text(SPAWN, subset="<!ELEMENT R EMPTY><!ATTLIST R i ID #IMPLIED r IDREFS #IMPLIED>"),
             "The map declares the attribute i of R as ID; it is refused.\n", False),
            # made larger below: refused before anything of it is read
            (LARGER, map_text(SPAWN + SQUARE), "The map is larger than %d bytes; it is refused.\n" % MOST_BYTES, False),
        ])

    def test_maps_beyond_the_bounds_of_a_maps_work_are_refused(self):
        # (a test of its own: these servers compute, so that the test's
        # parts share that work out)
        self.refused_with_their_reasons([
            # just past the 60000 grid points: refused at the bound of a
            # map's work, which is what the server must do before it listens
            ("walls across each other", map_text(SPAWN + crossing_walls(246)),
             "grid points or 600000 grid edges, or more than 60000 pieces; it is refused.", True),
            # no map may take the object ids: counted while it is read
            ("too many zones", map_text(SPAWN + '<Zone effect="death"><ShapeCircle radius="1">'
                                        '<Point x="9" y="9"/></ShapeCircle></Zone>' * 1001),
             "The map holds more than 1000 zones; it is refused.", False),
            ("too many spawn points", map_text(SPAWN * 10001),
             "The map holds more than 10000 spawn points; it is refused.", False),
            # a content model the validator would take minutes and gigabytes for
            ("a long content model", map_text(SPAWN, subset="<!ELEMENT P (%s)><!ELEMENT a EMPTY>"
                                              % ",".join(["a?"] * 20000)),
             "The map declares the content of P with more than 64 particles; it is refused.\n", False),
            # a body no map needs, given up while it is read: elements of its
            # own, in an Alternative that does not apply, are elements too
            ("too many elements", map_text(SPAWN + '<Alternative version="9.9.9">%s</Alternative>' % ("<a/>" * 100000),
                                           subset="<!ELEMENT a EMPTY>"),
             "The map holds more than 100000 elements; it is refused.\n", False),
            ("too many settings", map_text(SPAWN + SQUARE, settings='<Setting name="NO_SUCH" value="1"/>' * 1001),
             "The map holds more than 1000 settings; it is refused.\n", False),
        ])

    def refused_with_their_reasons(self, cases):
        """Starts a server on each case's map (what, text, the reason printed,
        whether MAP_FILE reverts) at once and checks what each says."""
        servers = [Server({"T/c/m-1.vxmap.xml": text}, map_file="T/c/m-1.vxmap.xml") for _, text, _, _ in cases]
        for (what, _, _, _), s in zip(cases, servers):
            if what == LARGER:
                # sparse: nothing is written for the bytes past the map
                os.truncate(os.path.join(s.resources, "T/c/m-1.vxmap.xml"), MOST_BYTES + 1)
        # the servers start at once, one of them refusing a map only at the
        # bound of a map's work
        with started_together(servers, 3 * vxserver.TIMEOUT):
            for (what, _, why, _), s in zip(cases, servers):
                with self.subTest(what):
                    self.assertIn(why, s.verified(), s.srv.describe())
            whats = [what for what, _, _, _ in cases]
            if "beyond the arena" in whats:
                # the one reason, not one of another refusal after it
                beyond = servers[whats.index("beyond the arena")]
                self.assertIn("places a point beyond the arena's reach.", beyond.verified(), beyond.srv.describe())
                self.assertNotIn("more work than a map may", beyond.verified(), beyond.srv.describe())
            reverting = [(what, s, s.ask(["MAP_FILE"])) for (what, _, _, reverts), s in zip(cases, servers)
                         if reverts]
            for what, s, asked in reverting:
                with self.subTest(what):
                    self.assertIn(REVERTING, s.verified(), s.srv.describe())
                    self.assertIn(DEFAULT_MAP, s.answers(["MAP_FILE"], asked)["MAP_FILE"])
            for what, s in zip(cases, servers):
                with self.subTest(what):
                    self.assertTrue(s.srv.running())

    def test_a_default_map_that_fails_too_ends_the_server(self):
        # with no map left to fall back on, the server stops with status 1
        resources = vxserver.mkdtemp_without_colour_code("vxmaps-")
        try:
            path = os.path.join(resources, DEFAULT_MAP)
            os.makedirs(os.path.dirname(path))
            with open(path, "w", encoding="utf-8") as f:
                f.write(map_text(SQUARE, name="square").replace("<World>", "<World><Tree/>"))
            config = ("MAP_FILE T/c/missing-1.vxmap.xml\n"
                      "RESOURCE_REPOSITORY_SERVER http://127.0.0.1:9/resource/\n")
            rc, out, err = vxserver.run_once(ARGS.server, ARGS.data, ["--resourcedir", resources],
                                             config_files=vxlogin.server_config(vxclient.free_udp_port_block(3), config))
            self.assertEqual(rc, 1, out + err)
            self.assertIn("Failed to validate.", out)
            self.assertIn("The default map could not be loaded either.", err)
            self.assertNotIn("Sanitizer", err)
        finally:
            shutil.rmtree(resources, ignore_errors=True)

    def test_a_missing_map_is_looked_for_on_loopback_only(self):
        with Server(map_file="T/c/missing-1.vxmap.xml") as s:
            out = s.verified()
            self.assertIn("Could not connect to http://127.0.0.1:9/resource/T/c/missing-1.vxmap.xml", out)
            self.assertTrue(s.srv.running())

    def test_a_missing_map_is_fetched_from_a_repository_named_by_host_name(self):
        # "localhost" is a name: the server's own resolver looks it up within
        # the download's deadline, and the map fetched is the one played
        text = map_text(SQUARE + SPAWN, name="fetched")
        with vxhttp.Responder(lambda path: (200, text) if path.endswith("fetched-1.vxmap.xml")
                              else (404, "")) as repository:
            where = "http://localhost:%d/resource/\n" % repository.port
            with Server(map_file="T/c/fetched-1.vxmap.xml",
                        repositories="RESOURCE_REPOSITORY_SERVER " + where +
                        "RESOURCE_REPOSITORY_CLIENT " + where) as s:
                out = s.verified()
                self.assertNotIn(REVERTING, out, s.srv.describe())
                self.assertIn("T/c/fetched-1.vxmap.xml", s.value_of("MAP_FILE"))
            self.assertEqual(repository.paths, ["/resource/T/c/fetched-1.vxmap.xml"])

    def test_without_a_configured_repository_a_missing_map_is_looked_for_nowhere(self):
        with Server(map_file="T/c/missing-1.vxmap.xml", repositories="") as s:
            out = s.verified()
            self.assertIn("is not cached", out, s.srv.describe())
            self.assertNotIn("Downloading", out)
            self.assertNotIn("Could not connect", out)
            self.assertTrue(s.srv.running())

    def test_a_map_that_names_another_map_is_played_itself(self):
        # the map may not choose the map: the rounds go on with it, clients
        # stay connected
        custom = "T/c/m-1.vxmap.xml"
        text = map_text(SPAWN + SQUARE, settings='<Setting name="MAP_FILE" value="T/c/missing-1.vxmap.xml"/>'
                        '<Setting name=" map_uri" value="http://127.0.0.1:9/"/>')
        with RoundServer({custom: text}, custom) as s:
            a, _, f = s.joined("127.0.0.2", "Alice")
            s.end_rounds("Alice")
            s.goal([a], f, 60)
            s.goal([a], f, vxgame.PLAYING, f.goals.index(60))
            out = s.srv.stdout()
            self.assertIn("The map tries to change MAP_FILE", out)
            self.assertIn("The map tries to change MAP_URI", out)
            self.assertNotIn(REVERTING, out)
            self.assertNotIn("shutting down", out)

    def test_a_keyword_map_plays_its_text_stays_on_its_line_and_a_costly_one_is_refused(self):
        # the map's own subset declares SpawnK, which the shipped DTD does
        # not; under an Alternative with keyword K it is the only spawn point
        custom, costly = "T/c/m-1.vxmap.xml", "T/c/p-1.vxmap.xml"
        subset = ('<!ELEMENT SpawnK EMPTY><!ATTLIST SpawnK x CDATA #REQUIRED y CDATA #REQUIRED '
                  'xdir CDATA "1" ydir CDATA "0">')
        field = SQUARE + '<Alternative version="0.2.0-" keyword="K"><SpawnK x="70" y="210"/></Alternative>'
        # texts that would print lines passing for a ladder line and an
        # admin's, and a setting name with a terminal control (U+009B)
        forged = r"Welcome\n[L] MATCH_WINNER forged_team forged_player\n[0] Admin logged in as root@forged"
        texts = ('<Setting name="ROUND_CONSOLE_MESSAGE" value="%s"/><Setting name="MESSAGE_OF_DAY" value="%s"/>'
                 '<Setting name="&#x9b;[L] MATCH_WINNER" value="forged"/>' % (forged, forged))
        text = map_text(field, settings='<Setting name="SP_SIZE_FACTOR" value="0"/>'
                        '<Setting name="SIZE_FACTOR" value="0"/>' + texts, subset=subset)
        # within every count of its own document type (255 declarations,
        # 63 nodes each), 254 models the validator would take half a minute for
        model = "<!ELEMENT a EMPTY>" + "".join("<!ELEMENT E%d %s>" % (i, nested_starred_model(5))
                                               for i in range(254))
        uses = "".join("<E%d><a/></E%d>" % (i, i) for i in range(254))
        costly_text = map_text(SPAWN + SQUARE + '<Alternative version="0.2.0-">%s</Alternative>' % uses,
                               subset=model, name="p")
        with RoundServer({custom: text, costly: costly_text}, custom) as s:
            a, player, f = s.joined("127.0.0.2", "Alice")
            watch = vxcycles.CycleWatch(a)
            s.goal([a], f, vxgame.PLAYING)
            s.until([a], lambda: watch.own_cycle(player) is not None and watch.of(watch.own_cycle(player)),
                    "the cycle's first sync")
            first = watch.of(watch.own_cycle(player))[0]
            self.assertNotIn(REVERTING, s.srv.stdout())
            # it drives along +x from (70, 210): back along its way by the
            # distance it drove is the spawn point
            self.assertAlmostEqual(first.dir[1], 0, places=5)
            self.assertGreater(first.dir[0], 0)
            self.assertAlmostEqual(first.pos[1], 210, places=3)
            self.assertAlmostEqual(first.pos[0] - first.distance, 70, delta=0.01, msg=repr(first.pos))

            # the round's message was printed, its text on the one line
            shown = "Welcome [L] MATCH_WINNER forged_team forged_player [0] Admin logged in as root@forged"
            out = s.srv.stdout()
            self.assertIn("ROUND_CONSOLE_MESSAGE changed from", out)
            self.assertIn("MESSAGE_OF_DAY changed from", out)
            self.assertIn("[0] %s\n" % shown, out)
            for line in out.split("\n"):
                self.assertFalse(line.startswith("[L] MATCH_WINNER") or line.startswith("[0] Admin"), line)
            self.assertIn("The map's setting _[L] names no setting", out)
            self.assertNotIn("\xc2\x9b", out)

            # switched in during play, the costly map is refused while it is
            # read, before anything is validated, and the default map played;
            # the server answers throughout
            probe = vxprobe.Probe(a, s.srv.proc.pid)
            start = len(s.srv.stdout())
            s.command("MAP_FILE " + costly)
            s.end_rounds("Alice")
            refusal = "The map declares the content of E0 with a group inside another; it is refused.\n"
            s.until([a], lambda: probe.look() and refusal in s.srv.stdout()[start:], repr(refusal))
            reverted = s.srv.stdout().find(refusal, start)
            s.until([a], lambda: probe.look() and REVERTING in s.srv.stdout()[reverted:], repr(REVERTING))
            s.until([a], lambda: probe.look() and vxrounds.ROUND_START.search(s.srv.stdout(), reverted),
                    "a round on the default map")
            self.assertNotIn("Failed to validate", s.srv.stdout()[start:])
            # the validation the refusal spares is work on the loop, half a
            # minute of it; what the loop does instead (the refusal, a round's
            # start on the default map) takes it a fraction of a second of
            # its own time, which a busy machine does not stretch: the
            # probe leaves out the loop's waits for a core (vxprobe)
            print(probe.report())
            probe.check(5.0, s.srv.describe())
            self.assertIn(DEFAULT_MAP, s.value_of("MAP_FILE"))

    def test_a_download_larger_than_the_bound_is_given_up(self):
        # a repository that sends without end and never says how much
        def endless():
            piece = "<!-- " + "x" * 65536 + " -->\n"
            while True:
                yield piece
        with vxhttp.Responder(lambda path: (200, endless(), False)) as repository:
            where = "http://127.0.0.1:%d/resource/\n" % repository.port
            with Server(map_file="T/c/endless-1.vxmap.xml",
                        repositories="RESOURCE_REPOSITORY_SERVER " + where +
                        "RESOURCE_REPOSITORY_CLIENT " + where) as s:
                out = s.verified()
                self.assertIn("is larger than 16777216 bytes; it was not downloaded.", out, s.srv.describe())
                self.assertNotIn("Failed", out)
                self.assertTrue(s.srv.running())
            # both settings name one repository: asked once, and given up
            self.assertEqual(repository.paths, ["/resource/T/c/endless-1.vxmap.xml"])

    def test_a_map_changes_the_rules_but_not_the_servers_guard(self):
        # who may do what, the defences, where the server listens and the
        # files it uses stay as the operator set them, each refusal printed;
        # the map's rule of the game applies
        guarded = [("ACCESS_LEVEL_ADMIN", "20"), ("ACCESS_LEVEL_VOTE_COMMAND", "20"),
                   ("ACCESS_LEVEL_VOTE_COMMAND_EXECUTE", "0"), ("GLOBAL_ID", "1"),
                   ("CONNECTION_FLOOD_SENSITIVITY", "0"), ("PROTECT_SENSITIVE_FILES", "0"),
                   ("MAX_CLIENTS", "1"), ("SERVER_PORT", "4999"), ("LADDERLOG_WRITE_NEW_ROUND", "0"),
                   ("CONSOLE_LOG", "1"),
                   # how votes are decided and bounded
                   ("VOTING_BIAS_COMMAND", "-100"), ("VOTING_BIAS_INCLUDE", "-100"), ("MAX_VOTES", "1000"),
                   ("MAX_VOTES_PER_VOTER", "1000"), ("VOTING_MATURITY", "0"),
                   # which clients may connect, and what the next start does
                   ("SETTING_LEGACY_BEHAVIOR_BREAKING", "1"), ("SPAM_MAXLEN_OVERRIDE", "0"),
                   ("ARENA_AXES_OVERRIDE", "2"), ("CYCLE_MAX_REFCOUNT", "1"), ("SAVED_IN_VERSION", "0.0.1"),
                   ("FIRST_USE", "0"), ("GAME_TIMEOUT", "10000"), ("ALLOW_TEAM_CHANGE", "0")]
        # settings that take the rest of the line: asked for their value,
        # they would be emptied
        lines = [("AUTHORITY_WHITELIST", "evil.example"), ("HASH_METHOD_BLACKLIST", "md5"),
                 ("LANGUAGE_FIRST", "/etc/passwd")]
        settings = "".join('<Setting name="%s" value="%s"/>' % g for g in guarded + lines)
        custom = "T/c/m-1.vxmap.xml"
        # a map may hold rounds back by a minute, not by a second more
        breaks = '<Setting name="EXTRA_ROUND_TIME" value="60.5"/><Setting name="EXTRA_ROUND_TIME" value="60"/>'
        text = map_text(SPAWN + SQUARE, settings=settings + breaks + '<Setting name="SP_SIZE_FACTOR" value="-2"/>')
        with Server({custom: text}, map_file=custom) as s:
            out = s.verified()
            self.assertNotIn(REVERTING, out, s.srv.describe())
            for name, value in guarded + lines:
                with self.subTest(name):
                    self.assertIn("The map tries to change %s; %s" % (name, OPERATORS), out)
                    self.assertNotIn("%s changed from" % name, out)
            self.assertEqual(out.count("The map tries to hold rounds back by more than 60 seconds through "
                                       "EXTRA_ROUND_TIME;"), 1, out)
            self.assertIn("EXTRA_ROUND_TIME changed from 0 to 60.\n", out)
            values = s.values_of([name for name, _ in guarded] + ["REAL_ARENA_SIZE_FACTOR"])
            for name, value in guarded:
                with self.subTest(name):
                    self.assertNotIn("%s is currently set to %s.\n" % (name, value), values[name])
            self.assertIn("SERVER_PORT is currently set to %d.\n" % s.port, values["SERVER_PORT"])
            # nobody plays: the single-player rules size the arena, 2^(-2/2)
            self.assertIn("0.5", values["REAL_ARENA_SIZE_FACTOR"])
            self.assertFalse(os.path.exists(s.srv.path("var", "consolelog.txt")))
            self.assertTrue(s.srv.running())
            # the operator's breaks keep their whole range
            start = len(s.srv.stdout())
            s.command("EXTRA_ROUND_TIME 262140")
            s.srv.wait_for("EXTRA_ROUND_TIME changed from 60 to 262140.\n", start=start)

            # "MAX_PROTOCOL_VERSION" 11 admits no client that understands a
            # changed "CYCLE_INVULNERABLE_TIME" (12 and up): the block of the
            # older ones is taken all the same, and the change waits, with a
            # line that says why, never an internal error; so does a change
            # made while it waits
            start = len(s.srv.stdout())
            for line in ("SETTING_LEGACY_BEHAVIOR_BUMPY 0", "CYCLE_INVULNERABLE_TIME 2", "MAX_PROTOCOL_VERSION 11",
                         "SETTING_LEGACY_BEHAVIOR_BUMPY 2"):
                s.command(line)
            s.srv.wait_for("CYCLE_INVULNERABLE_TIME needs clients of", start=start)
            s.srv.wait_for("it keeps its default until they do", start=start)
            self.assertIn("SETTING_LEGACY_BEHAVIOR_BUMPY is currently set to 2.\n",
                          s.value_of("SETTING_LEGACY_BEHAVIOR_BUMPY"))
            self.assertIn("CYCLE_INVULNERABLE_TIME is currently set to 0.\n", s.value_of("CYCLE_INVULNERABLE_TIME"))
            start = len(s.srv.stdout())
            s.command("CYCLE_INVULNERABLE_TIME 3")
            s.srv.wait_for("CYCLE_INVULNERABLE_TIME changed from 0 to 3.\n", start=start)
            self.assertIn("CYCLE_INVULNERABLE_TIME is currently set to 0.\n", s.value_of("CYCLE_INVULNERABLE_TIME"))
            self.assertNotIn("Internal Error", s.srv.stdout())
            self.assertNotIn("Please send a Bug report", s.srv.stdout())

    def test_values_that_would_stop_the_game_are_refused_and_rounds_still_end(self):
        # a map's hostile values and the console's alike, each refused with
        # a line that shows it as written; the round then starts and ends
        # without anybody declaring a winner: Alice drives into the rim
        hostile = [("SIZE_FACTOR", "-290"), ("SP_SIZE_FACTOR", "-290"),
                   ("SPEED_FACTOR", "-300"), ("SP_SPEED_FACTOR", "-300"),
                   ("CYCLE_SPEED", "3.4e38"), ("CYCLE_RUBBER", "3.4e38"),
                   # each of these alone kept rounds from ending
                   ("LAG_OFFSET_SERVER", "-1e30"), ("LAG_OFFSET_CLIENT", "1e30"),
                   ("CYCLE_INVULNERABLE_TIME", "1e30"),
                   ("CYCLE_WALL_TIME", "1e30"), ("CYCLE_SPEED", "0"),
                   ("CYCLE_RUBBER", "1e7")]
        # a bias of -100 votes let one player's vote kick at once; with team
        # changes off nobody got a team, and no round started
        operators = [("VOTING_BIAS_KICK", "-100"), ("VOTING_BIAS", "-100"), ("MIN_VOTERS", "0"),
                     ("ALLOW_TEAM_CHANGE", "0")]
        # a break of days before every round, or of an hour: a map holds
        # rounds back by a minute at most
        breaks = [("EXTRA_ROUND_TIME", "1e30"), ("EXTRA_ROUND_TIME", "262140"), ("EXTRA_ROUND_TIME", "3600")]
        # 1000001 reads as the float 1e+06, which is accepted: the line shows
        # what was typed
        console = [("TIMESTEP_MAX_COUNT", "0"), ("TIMESTEP_MAX", "1e-30"), ("CYCLE_SPEED", "1000001")]
        custom = "T/c/m-1.vxmap.xml"
        settings = "".join('<Setting name="%s" value="%s"/>' % h for h in hostile + operators + breaks)
        text = map_text(SPAWN + SQUARE, settings=settings)
        with RoundServer({custom: text}, custom) as s:
            for name, value in console:
                s.command("%s %s" % (name, value))
            for line in ("ALLOW_VOTING 1", "ALLOW_VOTING_SPECTATOR 1", "VOTING_MATURITY 0", "MIN_VOTERS 1"):
                s.command(line)
            a, alice, f = s.joined("127.0.0.2", "Alice")
            c, _, _ = s.joined("127.0.0.3", "Carl")
            # Alice's vote alone does not kick Carl: it stays open until
            # Carl's vote against rejects it
            a.say(alice, "/vote kick Carl")
            vote = c.wait_vote(lambda v: "Kick Carl" in v.description, vxrounds.BOUND)
            self.assertIsNotNone(vote, s.srv.describe())
            c.cast(vote.id, False)
            s.printed([a, c], "Vote rejected: Kick Carl")
            self.assertNotIn("PLAYER_LEFT carl", s.srv.stdout())
            s.goal([a, c], f, vxgame.PLAYING)
            s.printed([a, c], vxrounds.ROUND_END)
            out = s.srv.stdout()
            for name, value in hostile + console:
                with self.subTest(name):
                    self.assertRegex(out, r"%s stays \S+: the value %s is not accepted\." % (name, re.escape(value)))
            for name, _ in operators:
                with self.subTest(name):
                    self.assertIn("The map tries to change %s; %s" % (name, OPERATORS), out)
            # every read of the map refuses each of them
            self.assertGreaterEqual(out.count("The map tries to hold rounds back by more than 60 seconds through "
                                              "EXTRA_ROUND_TIME; that is left to the server's operator, never to "
                                              "a map.\n"), len(breaks), out)
            self.assertNotIn("EXTRA_ROUND_TIME changed", out)
            self.assertNotIn("runtime error", s.srv.stderr())

    def test_a_refused_map_changes_no_setting(self):
        # the operator's values before the map; the map sets others, then is
        # refused at a stage of its own on each server, a client watching:
        # afterwards the server and the client hold the operator's values
        before = {"CYCLE_SPEED": 12.0, "CYCLE_RUBBER": 2.0}
        settings = '<Setting name="CYCLE_SPEED" value="41"/><Setting name="CYCLE_RUBBER" value="3"/>'
        # a text changed back and forth prints both values at every change
        loud = "".join('<Setting name="ROUND_CONSOLE_MESSAGE" value="%s"/>' % (c * 1024) for c in "ab" * 400)
        # (stage, map, why it is refused, how many settings it changed)
        cases = [
            ("invalid XML", map_text("<Tree/>" + SPAWN + SQUARE, settings=settings), "Failed to validate.", 0),
            ("while its settings run", map_text(SPAWN + SQUARE, settings=settings + loud),
             "The map's settings printed more than 262144 bytes on the console; it is refused.\n", 3),
            ("at the bound of a map's work", map_text(SPAWN + pieces_past_the_bound(), settings=settings),
             "grid points or 600000 grid edges, or more than 60000 pieces; it is refused.", 2),
            ("without a spawn point", map_text(SQUARE, settings=settings), "No spawnpoint available.", 2),
        ]
        custom = "T/c/m-1.vxmap.xml"
        config = "".join("%s %g\n" % v for v in before.items())
        servers = [RoundServer({custom: text}, DEFAULT_MAP, config) for _, text, _, _ in cases]
        with started_together(servers):
            joined = [s.joined("127.0.0.2", "Alice") for s in servers]
            clients = [c for c, _, _ in joined]
            starts = []
            for s in servers:
                starts.append(len(s.srv.stdout()))
                s.command("MAP_FILE " + custom)
                s.end_rounds("Alice")

            # one of them refuses its map only at the bound of a map's work
            def all_until(predicate, what):
                deadline = time.monotonic() + 3 * vxrounds.BOUND
                while not all(predicate(i, s) for i, s in enumerate(servers)):
                    waiting = [c[0] for i, (c, s) in enumerate(zip(cases, servers)) if not predicate(i, s)]
                    self.assertLess(time.monotonic(), deadline, "%s: %s" % (what, waiting))
                    for s in servers:
                        s._declare()
                    for c in clients:
                        c.pump(0.05)

            # refused, and a round on the default map begun: whatever the
            # server sent meanwhile has reached the clients
            all_until(lambda i, s: REVERTING in s.srv.stdout()[starts[i]:], "the refusals")
            reverted = [s.srv.stdout().find(REVERTING, starts[i]) for i, s in enumerate(servers)]
            all_until(lambda i, s: vxrounds.ROUND_START.search(s.srv.stdout(), reverted[i]),
                      "rounds on the default map")
            for (what, _, why, changed), s, c, start in zip(cases, servers, clients, starts):
                with self.subTest(what):
                    out = s.srv.stdout()[start:]
                    # the loud map's lines are long: a failure shows their ends
                    self.assertTrue(why in out, out[-3000:])
                    values = s.values_of(list(before))
                    for name, value in before.items():
                        self.assertIn("%s is currently set to %g.\n" % (name, value), values[name])
                        seen = sent_values(c, name)
                        self.assertEqual(seen[-1:], [value], (name, seen))
                    undone = "The refused map's settings are undone: %d of them have their values from before.\n"
                    self.assertEqual(out.count(undone % changed), 1 if changed else 0, out[-3000:])
                    self.assertFalse("Internal Error" in out, out[-3000:])

    def test_settings_and_commands_of_maps_and_rules_are_documented(self):
        names = ["REAL_ARENA_SIZE_FACTOR", "ARENA_AXES", "SPAWN_WINGMEN_BACK", "SPAWN_WINGMEN_SIDE",
                 "MOUSE_GRAB", "MOVIEPACK", "DOUBLEBIND_TIME", "RESOURCE_REPOSITORY_SERVER",
                 "WIN_ZONE_RANDOMNESS", "DECLARE_ROUND_WINNER", "SCORE_WIN", "SP_SCORE_WIN",
                 "FINISH_TYPE", "SP_FINISH_TYPE", "TEAM_MAX_PLAYERS", "SP_SIZE_FACTOR"]
        vxserver.check_documented(self, ARGS.server, ARGS.data, names)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
