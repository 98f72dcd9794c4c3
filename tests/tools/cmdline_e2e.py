"""End-to-end: "--prefix" of the real server binary and the prefix of a
relocated installation (the binary copied into a "bin" folder). Help, version
and option errors are checked in tests/vorn/cmdline_e2e.py."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import vxserver

ARGS = None
TIMEOUT = 120


def run(binary, *args, cwd=None):
    """Runs the binary to its end (bounded by TIMEOUT); returns (status, out, err)."""
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=0")
    proc = subprocess.run([binary] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=TIMEOUT, cwd=cwd, env=env)
    return proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1")


class CommandLine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = vxserver.mkdtemp_without_colour_code("vx_cmdline_")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def install(self, relative_dir):
        """Copies the server into tmp/<relative_dir>/ and returns its path."""
        where = os.path.join(self.tmp, relative_dir)
        os.makedirs(where, exist_ok=True)
        target = os.path.join(where, "velmorix-dedicated")
        if not os.path.exists(target):
            shutil.copy2(ARGS.server, target)
        return target

    def test_installed_binary_finds_prefix_data_and_configuration(self):
        # An installation below tmp/opt/x: the data and configuration
        # directories are found relative to the executable's real place.
        prefix = os.path.join(self.tmp, "opt/x")
        data = os.path.join(prefix, "share/games/velmorix-wip-dedicated")
        config = os.path.join(prefix, "etc/games/velmorix-wip-dedicated")
        shutil.copytree(os.path.join(ARGS.data, "language"), os.path.join(data, "language"))
        with open(os.path.join(data, "language/english_paths.txt"), "a") as f:
            f.write("protect_sensitive_files_help help text of the installed data\n")
        os.makedirs(config)
        with open(os.path.join(config, "settings.cfg"), "w") as f:
            f.write("VX_E2E_INSTALLED_CONFIG_MARKER\n")
        binary = self.install("opt/x/bin")

        status, out, err = run(binary, "--prefix", cwd=self.tmp)
        self.assertEqual((status, out), (1, prefix + "\n"))
        self.assertNotIn("Relocation error", err)

        home = os.path.join(self.tmp, "home")
        os.makedirs(home, exist_ok=True)
        env_home = dict(os.environ, HOME=home)
        proc = subprocess.run([binary, "--doc"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=TIMEOUT, cwd=self.tmp, env=env_home)
        out = proc.stdout.decode("latin-1")
        self.assertEqual(proc.returncode, 0, out)
        self.assertIn("PROTECT_SENSITIVE_FILES      help text of the installed data\n", out)
        self.assertIn("VX_E2E_INSTALLED_CONFIG_MARKER", out)

    def test_prefix_of_a_binary_outside_bin(self):
        binary = self.install("opt/y")
        status, out, err = run(binary, "--prefix")
        self.assertEqual(status, 1)
        directory = os.path.join(self.tmp, "opt/y")
        # nothing is installed around it, so a warning about the missing
        # configuration may come first; the prefix is the last line
        self.assertTrue(out.endswith("\n" + directory[:-4] + "\n") or out == directory[:-4] + "\n", out)
        self.assertEqual(err.count("Relocation error"), 1, err)  # reported once, the prefix is cached
        self.assertIn("Error: ", err)
        self.assertIn("Relocation error. The binary was supposed to be installed into /usr/bin and found itself in "
                      + directory + " and could not find out what this means for the prefix /usr.", err)


if __name__ == "__main__":
    ARGS, rest = vxserver.parse_args()
    unittest.main(argv=rest)
