"""The settings of the dormant front-end menus in the real server: a
configuration that sets the bookmark, friend and browser settings loads
without complaint, "--doc" documents them, and the hang-up save writes back
exactly the kinds that are kept."""

import os
import signal
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "  # printed when the host loop starts napping

SETTINGS = ("BOOKMARK__MASTER3_ADDRESS master.example\n"
            "BOOKMARK_10_NAME Tenth server\n"
            "BOOKMARK_0_ADDRESS typed.example\n"
            "BOOKMARK_1_PORT 4600\n"
            "FRIEND_7 Alice in Chains\n"
            "ENABLE_FRIENDS 1\n"
            "CUSTOM_SERVER_NAME custom.example\n"
            "CLIENT_PORT 4700\n"
            "BROWSER_QUERY_FILTER 2\n"
            "BROWSER_QUERIES_SIMULTANEOUS 7\n"
            "FILTER_COLOR_SERVER_NAMES 0\n"
            "FILTER_DARK_COLOR_SERVER_NAMES 0\n")

KEPT = {"BOOKMARK__MASTER3_ADDRESS": "master.example",
        "BOOKMARK_10_NAME": "Tenth server",
        "BOOKMARK_0_ADDRESS": "typed.example",
        "BOOKMARK_1_PORT": "4600",
        "FRIEND_7": "Alice in Chains",
        "FRIEND_1": "",
        "ENABLE_FRIENDS": "1",
        "CUSTOM_SERVER_NAME": "custom.example",
        "CLIENT_PORT": "4700"}

NOT_KEPT = ("BROWSER_QUERY_FILTER", "BROWSER_QUERIES_SIMULTANEOUS", "FILTER_COLOR_SERVER_NAMES",
            "FILTER_DARK_COLOR_SERVER_NAMES")


def saved(srv):
    path = os.path.join(srv.var, "user.cfg")
    return os.path.exists(path) and "CLIENT_PORT" in srv.read_var("user.cfg") \
        and srv.read_var("user.cfg").endswith("\n")


def user_cfg(srv):
    values = {}
    for line in srv.read_var("user.cfg").splitlines():
        name, _, value = line.strip().partition(" ")
        values[name] = value
    return values


class MenuSettings(unittest.TestCase):
    def test_settings_load_quietly_and_save_as_their_kinds_say(self):
        with vxserver.VxServer(ARGS.server, ARGS.data, config_files={"autoexec.cfg": SETTINGS}) as srv:
            srv.wait_for(READY)
            out = srv.stdout()
            for word in ("BOOKMARK", "FRIEND", "BROWSER_QUERY", "CUSTOM_SERVER", "CLIENT_PORT"):
                for line in out.splitlines():
                    if word in line:
                        self.assertNotIn("nknown", line, out)
            srv.signal(signal.SIGHUP)
            srv.wait_until(lambda: saved(srv), "user.cfg")
            # the save is done once a line typed after it has run
            srv.write("MENUS_E2E_MARKER\n")
            srv.wait_for("MENUS_E2E_MARKER")
            values = user_cfg(srv)
            for name, value in KEPT.items():
                self.assertIn(name, values)
                self.assertEqual(values[name], value, name)
            for name in NOT_KEPT:
                self.assertNotIn(name, values)
            self.assertEqual(srv.quit(), 0, srv.describe())

    def test_doc_lists_every_setting_with_its_help(self):
        names = ["BROWSER_QUERIES_SIMULTANEOUS", "BROWSER_QUERY_FILTER", "FILTER_COLOR_SERVER_NAMES",
                 "FILTER_DARK_COLOR_SERVER_NAMES", "ENABLE_FRIENDS", "CUSTOM_SERVER_NAME", "CLIENT_PORT"]
        names += ["FRIEND_%d" % n for n in range(1, 11)]
        for prefix in ("", "_MASTER"):
            for n in range(0, 11):
                names += ["BOOKMARK_%s%d_%s" % (prefix, n, what) for what in ("NAME", "ADDRESS", "PORT")]
        vxserver.check_documented(self, ARGS.server, ARGS.data, names)


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
