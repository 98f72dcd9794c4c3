"""Per-user configuration from the real server's console, and stored
passwords kept in "user.cfg" across saves."""

import os
import signal
import stat
import unittest

import vxserver

ARGS = None
READY = "Timestamp: "  # printed when the host loop starts napping

HASH_A = " ".join(str(i) for i in range(16))
HASH_B = " ".join(str(200 + i) for i in range(16))


def server(**kw):
    return vxserver.VxServer(ARGS.server, ARGS.data, **kw)


class UserConfiguration(unittest.TestCase):
    def test_console_commands_parse_and_list(self):
        with server() as srv:
            srv.wait_for(READY)
            srv.write('USER_LEVEL "a b@x" 3\n')
            srv.wait_for("The login a\\_b@x now gets access level Level 3.")
            srv.write("AUTHORITY_LEVEL a@b 3\n")
            srv.wait_for("Usage: AUTHORITY_LEVEL")
            srv.write("BAN_USER zed@x\nBAN_USER alf@x\nBAN_USER mia@x\nUNBAN_USER mia@x\n"
                      "UNBAN_USER never@x\nBAN_USER_LIST\n")
            mark = srv.wait_for("The login never@x is no longer banned.")
            srv.wait_for("alf@x, zed@x\n", start=mark)
            self.assertEqual(srv.quit(), 0, srv.describe())


class StoredPasswords(unittest.TestCase):
    def password_records(self, srv):
        records = []
        for line in srv.read_var("user.cfg").splitlines():
            words = line.split(None, 1)
            if words and words[0] == "PASSWORD":
                records.append(words[1])
        return records

    def test_records_survive_saves_owner_only(self):
        user_cfg = ("PASSWORD 1 %s\tmd5|p|s\tann@forum\n"
                    "PASSWORD\t1 %s\tbmd5||\tbob smith\n" % (HASH_A, HASH_B))
        files = dict(var_files={"user.cfg": user_cfg},
                     config_files={"settings.cfg": "PROTECT_SENSITIVE_FILES 0\n",
                                   "autoexec.cfg": "RIGHTS_RELOAD_MARK\n"})
        # in the order they were stored, however often they are saved (a
        # hash is written byte 15 first, each byte followed by a blank)
        expected = ["1 %s \tmd5|p|s\tann@forum" % HASH_A, "1 %s \tbmd5||\tbob smith" % HASH_B]
        with server(**files) as srv:
            path = os.path.join(srv.var, "user.cfg")
            os.chmod(path, 0o644)
            mark = srv.wait_for(READY)
            for round_ in range(3):
                srv.signal(signal.SIGHUP)
                # the reload runs every file again, after the save
                mark = srv.wait_for("RIGHTS_RELOAD_MARK", start=mark + 1)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
                self.assertEqual(self.password_records(srv), expected, srv.read_var("user.cfg"))
            self.assertEqual(srv.quit(), 0, srv.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
