"""External scripts in the real server: a script from the data directory's
"scripts/" folder sees its VELMORIX_ environment, its output lines run as
console commands, and it receives the ladder-log lines on its standard input."""

import os
import stat
import unittest

import vxserver

ARGS = None

# Records its environment and every line it receives, and asks the server to
# list the running scripts. It exits when its standard input ends.
PROBE = """#!/bin/sh
env > "$VELMORIX_DIR_VAR/probe_env_$1.txt"
echo "LIST_SCRIPTS"
while IFS= read -r line; do
  printf '%s\\n' "$line" >> "$VELMORIX_DIR_VAR/probe_input_$1.txt"
done
"""

# Prints one command and ends at once.
ONESHOT = """#!/bin/sh
echo "SCRIPT_ENV FROM_ONESHOT done"
echo "LIST_SCRIPTS"
"""


def server(**kw):
    srv = vxserver.VxServer(ARGS.server, ARGS.data, **kw)
    for name in ("probe.sh", "oneshot.sh"):
        path = os.path.join(srv.data, "scripts", name)
        if os.path.exists(path):
            os.chmod(path, stat.S_IRWXU)
    return srv


def read_env(path):
    env = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                env[k] = v
    return env


class Scripts(unittest.TestCase):
    def test_script_sees_environment_runs_commands_and_reads_ladder_log(self):
        srv = server(data_files={"scripts/probe.sh": PROBE},
                     config_files={"autoexec.cfg": "SCRIPT_ENV GREETING hello\nSPAWN_SCRIPT probe.sh first\n"})
        with srv:
            # the script's output line runs as a console command, echoed
            # under the script's name first
            srv.wait_for("probe.sh first : LIST_SCRIPTS\n")
            srv.wait_for("Script: probe.sh first\n")

            env_file = os.path.join(srv.var, "probe_env_first.txt")
            srv.wait_until(lambda: os.path.exists(env_file) and os.path.getsize(env_file) > 0, "the environment")
            env = read_env(env_file)
            self.assertEqual(os.path.realpath(env["VELMORIX_DIR_VAR"]), os.path.realpath(srv.var))
            self.assertEqual(env["VELMORIX_ENCODING"], "latin1")
            self.assertEqual(env["VELMORIX_VERSION"], "0.2.9.2_alpha_z2480")
            self.assertIn(srv.data, env["VELMORIX_PATH_DATA"])
            self.assertTrue(env["PATH"].startswith(srv.data) and "/scripts:" in env["PATH"], env["PATH"])
            self.assertEqual(env["GREETING"], "hello")
            # settings and commands are exported; nothing named PASSWORD...
            self.assertEqual(env["VELMORIX_SPAWN_SCRIPT"], "")
            self.assertIn("VELMORIX_LADDERLOG_DECORATE_TIMESTAMP", env)
            self.assertEqual([k for k in env if k.startswith("VELMORIX_PASSWORD")], [])

            # the start-up ladder-log line reached the script's input
            got = os.path.join(srv.var, "probe_input_first.txt")
            srv.wait_until(lambda: os.path.exists(got) and "ENCODING latin1\n" in srv.read_var(got),
                           "the ladder-log line at the script")
            self.assertIn("ENCODING latin1\n", srv.read_var("ladderlog.txt"))

            # commands typed on the console: respawn of a running script does
            # nothing; kill closes its pipes, and the script ends by itself
            start = len(srv.stdout())
            srv.write("RESPAWN_SCRIPT probe.sh first\nLIST_SCRIPTS\n")
            srv.wait_for("Script: probe.sh first\n", start=start)
            self.assertNotIn("Launching", srv.stdout()[start:])

            srv.write("KILL_SCRIPT probe.sh first\nLIST_SCRIPTS\n")
            srv.wait_for("Killing script 'probe.sh first'.\n", start=start)
            srv.wait_for("No scripts are currently running.\n", start=start)
            srv.write("KILL_SCRIPT probe.sh first\n")
            srv.wait_for("No script named 'probe.sh first' running.\n", start=start)
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_daemon_mode_runs_and_collects_scripts(self):
        srv = server(data_files={"scripts/oneshot.sh": ONESHOT},
                     config_files={"autoexec.cfg": "SPAWN_SCRIPT oneshot.sh\n"},
                     args=["-d", "--input", "in.txt"])
        open(srv.path("in.txt"), "w").close()
        with srv:
            srv.wait_for("oneshot.sh : SCRIPT_ENV FROM_ONESHOT done\n")
            srv.wait_for("Script: oneshot.sh\n")
            # the finished script is dropped and collected: no zombie is left
            pid = srv.proc.pid

            def no_zombie_children():
                for entry in os.listdir("/proc"):
                    if not entry.isdigit():
                        continue
                    try:
                        with open("/proc/%s/stat" % entry) as f:
                            fields = f.read().rsplit(")", 1)[1].split()
                    except OSError:
                        continue
                    if int(fields[1]) == pid:
                        return False
                return True

            srv.wait_until(no_zombie_children, "the finished script to be collected")
            with open(srv.path("in.txt"), "a") as f:
                f.write("LIST_SCRIPTS\n")
            srv.wait_for("No scripts are currently running.\n")
            with open(srv.path("in.txt"), "a") as f:
                f.write("QUIT\n")
            self.assertEqual(srv.wait_exit(), 0, srv.describe())

    def test_a_script_that_never_pauses_leaves_room_for_the_console(self):
        # prints a harmless command without end; the console is still read
        flood = "#!/bin/sh\nexec yes 'SCRIPT_ENV FLOOD 1'\n"
        srv = server(data_files={"scripts/flood.sh": flood})
        os.chmod(os.path.join(srv.data, "scripts", "flood.sh"), stat.S_IRWXU)
        with srv:
            srv.write("SPAWN_SCRIPT flood.sh\n")
            srv.wait_for("flood.sh : SCRIPT_ENV FLOOD 1\n")
            self.assertEqual(srv.quit(), 0, srv.stderr()[-6000:])

    def test_missing_and_empty_commands(self):
        with server() as srv:
            srv.write("SPAWN_SCRIPT\nSPAWN_SCRIPT nothere.sh\nSPAWN_SCRIPT ../language/languages.txt\n")
            srv.wait_for("Error: provide a command to spawn.\n")
            srv.wait_for("Command 'nothere.sh' not found in <datadir>/scripts/.\n")
            srv.wait_for("Command '../language/languages.txt' not found in <datadir>/scripts/.\n")
            self.assertEqual(srv.quit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
