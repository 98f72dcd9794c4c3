"""End-to-end: includes (RINCLUDE) are read as safely as maps. A file of
the operator's own resource folder runs by whatever name it has
("cfg/autoexec"); only a name that would be downloaded must name a file,
and is refused before anything is fetched. Something put at an include's
temporary file while it downloads (a FIFO, or a link to a file outside
the download folder) is neither moved into the include's place nor run:
the server says so in a line, goes on answering its console and ends at
QUIT. A resource path of 5000 characters is reported in plain lines.

The includes come from a repository of the test's own on 127.0.0.1
(downloads_e2e.TrickleRepository), which holds the second half of a body
until the test swapped the temporary file."""

import os
import re
import shutil
import threading
import unittest

import vxserver
from downloads_e2e import DEADLINE_BOUND, TrickleRepository

ARGS = None
READY = "Timestamp: "  # the host loop naps: the console is read
# a console line that runs shows that the loop is not held
ANSWERED = "SERVER_NAME changed from .* to %s\\.\n"
# the bound on a line the server prints in answer to a typed one, or on its
# exit after QUIT: the loop reads the console every pass
BOUND = 10.0


def server(repository, args=()):
    return vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": repository.settings()},
                             args=list(args))


def download_folder(srv):
    return os.path.join(srv.userdata, "resource", "automatic")


def answered(srv, name, start):
    """Types a line that sets the server's name to name; waits until it ran."""
    srv.write("SERVER_NAME %s\n" % name)
    srv.wait_for(re.compile(ANSWERED % name), BOUND, start=start)


class Includes(unittest.TestCase):
    def test_the_operators_own_include_runs_by_any_name(self):
        folder = vxserver.mkdtemp_without_colour_code("vx-includes-")
        try:
            os.makedirs(os.path.join(folder, "cfg"))
            with open(os.path.join(folder, "cfg", "autoexec"), "w") as f:
                f.write("SERVER_NAME from_autoexec\n")
            with TrickleRepository([]) as repository, \
                    server(repository, ["--resourcedir", folder]) as srv:
                srv.wait_for(READY)
                start = len(srv.stdout())
                srv.write("RINCLUDE cfg/autoexec\n")
                srv.wait_for(re.compile(ANSWERED % "from_autoexec"), BOUND, start=start)
                # a name the download folder would have to hold is refused
                # there, before anything is made or fetched
                start = len(srv.stdout())
                srv.write("RINCLUDE dl/probe\n")
                srv.wait_for("dl/probe is no resource name: its last part names no file", BOUND, start=start)
                self.assertEqual(repository.paths, [])
                self.assertFalse(os.path.exists(os.path.join(download_folder(srv), "dl")), srv.describe())
                self.assertEqual(srv.quit(), 0, srv.describe())
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_what_is_put_at_an_includes_temporary_file_is_neither_moved_nor_run(self):
        outside = vxserver.mkdtemp_without_colour_code("vx-outside-")
        try:
            target = os.path.join(outside, "outside.cfg")
            with open(target, "w") as f:
                f.write("SERVER_NAME from_outside\n")
            kinds = {"fifo": lambda at: os.mkfifo(at), "link": lambda at: os.symlink(target, at)}
            gates = {"probe/%s-1.cfg" % kind: threading.Event() for kind in kinds}
            served = [(name, "SERVER_NAME from_download\n", 1000) for name in gates]
            with TrickleRepository(served, gates) as repository, server(repository) as srv:
                srv.wait_for(READY)
                for kind, plant in kinds.items():
                    name = "probe/%s-1.cfg" % kind
                    place = os.path.join(download_folder(srv), name)
                    temporary = os.path.join(os.path.dirname(place), ".%s-1.cfg.download" % kind)
                    start = len(srv.stdout())
                    srv.write("RINCLUDE %s\n" % name)
                    # the download writes its first half, then waits for the gate
                    srv.wait_until(lambda: os.path.isfile(temporary), "the temporary file of " + name,
                                   DEADLINE_BOUND)
                    os.unlink(temporary)
                    plant(temporary)
                    gates[name].set()
                    srv.wait_for("%s is no longer the file the download of %s wrote" % (temporary, place),
                                 DEADLINE_BOUND, start=start)
                    srv.wait_for("Resource %s to include was not found." % name, BOUND, start=start)
                    # the loop is not held (on a FIFO), and reads its console
                    answered(srv, "after_" + kind, start)
                    self.assertTrue(os.path.lexists(temporary), srv.describe())
                    self.assertFalse(os.path.lexists(place), srv.describe())
                    os.unlink(temporary)
                out = srv.stdout()
                self.assertNotIn("from_outside", out, srv.describe())
                self.assertNotIn("from_download", out, srv.describe())
                self.assertEqual(srv.quit(), 0, srv.describe())
            with open(target) as f:
                self.assertEqual(f.read(), "SERVER_NAME from_outside\n")
        finally:
            shutil.rmtree(outside, ignore_errors=True)

    def test_a_path_of_5000_characters_is_reported_in_plain_lines(self):
        name = ("a" * 249 + "/") * 20 + "x.cfg"
        with TrickleRepository([]) as repository, server(repository) as srv:
            srv.wait_for(READY)
            start = len(srv.stdout())
            srv.write("RINCLUDE %s\n" % name)
            srv.wait_for("Resource %s to include was not found." % name, BOUND, start=start)
            out = srv.stdout()[start:]
            self.assertIn("Could not create path to %s. Check your user's rights.\n" %
                          os.path.join(download_folder(srv), name), out)
            for line in out.splitlines():
                self.assertFalse(line[:1] in (" ", "\t"), line[:300])
            self.assertEqual(repository.paths, [])
            self.assertEqual(srv.quit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
