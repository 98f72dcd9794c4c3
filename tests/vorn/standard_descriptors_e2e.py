"""A server started with standard input, output or error closed (as some
init scripts and supervisors start programs) opens /dev/null on them before
anything else: no socket it opens takes their numbers. Were the network's
control socket standard input, every datagram sent to it would run as a
console line with the operator's rights; were it standard output, what the
server prints would go to whoever talks to it. Datagrams that carry
console lines, sent to every UDP port the server holds, run nothing; the
server serves a client and ends by the QUIT of its input file as usual."""

import os
import re
import socket
import unittest

import vxlogin
import vxserver

ARGS = None

# a console line that would leave its trace in "bans.txt" had it run
INTRUDER = "10.6.6.6"
# the operator's own lines, through the input file, after the datagrams
OPERATOR = ("10.7.7.7", "10.8.8.8")
# a server without a console ends by itself once nobody is online, about
# 11 s after its start: long enough for a client to log in first
IDLE = "DEDICATED_IDLE 0.003\n"


def held_udp_ports(pid):
    """The local ports of the UDP sockets the process holds (IPv4 and IPv6)."""
    inodes = set()
    fds = "/proc/%d/fd" % pid
    for fd in os.listdir(fds):
        try:
            m = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(os.path.join(fds, fd)))
        except FileNotFoundError:
            continue  # closed meanwhile
        if m:
            inodes.add(m.group(1))
    ports = set()
    for table in ("udp", "udp6"):
        try:
            with open("/proc/%d/net/%s" % (pid, table)) as f:
                rows = f.read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for row in rows:
            fields = row.split()
            if fields[9] in inodes:
                ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


class StandardDescriptors(unittest.TestCase):
    def run_closed(self, closed, input_file):
        """A server started with the descriptors closed; its console is an
        input file, or (input_file false) it has none and ends by its idle
        limit, about 11 s after its start."""
        port = vxlogin.vxclient.free_udp_port_block(3)
        srv = vxserver.VxServer(ARGS.server, ARGS.data,
                                config_files=vxlogin.server_config(port, "" if input_file else IDLE),
                                stdin=False, closed=closed)
        # with standard error closed, a sanitizer's report would be lost:
        # the reports go to files of the test's own
        reports = srv.path("sanitizer")
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            srv.env[name] = ":".join(filter(None, (srv.env.get(name), "log_path=" + reports)))
        inp = srv.path("in.txt")
        if input_file:
            open(inp, "w").close()
            srv.args = ["--input", inp]

        def bans():
            try:
                return srv.read_var("bans.txt")
            except FileNotFoundError:
                return ""

        def append(line):
            with open(inp, "a") as f:
                f.write(line + "\n")

        with srv:
            pid = srv.proc.pid
            # listening on the game port (in the block asked for, or just
            # past a port taken meanwhile)
            ports = srv.wait_until(lambda: held_udp_ports(pid) if any(
                port <= p < port + 100 for p in held_udp_ports(pid)) else None, "the game port")
            for fd in closed:
                self.assertEqual(os.readlink("/proc/%d/fd/%d" % (pid, fd)), "/dev/null", closed)

            intruder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                for p in sorted(held_udp_ports(pid)):
                    intruder.sendto(("BAN_IP %s\nQUIT\n" % INTRUDER).encode(), ("127.0.0.1", p))
            finally:
                intruder.close()
            if input_file:
                # every pass reads every console stream: once the operator's
                # second line ran, a pass that began after the datagrams
                # came has read whatever descriptor they could have reached
                for address in OPERATOR:
                    append("BAN_IP %s" % address)
                    srv.wait_until(lambda: address in bans(), "the operator's ban of %s" % address)
                self.assertNotIn(INTRUDER, bans())
                self.assertTrue(srv.running(), "a datagram ended the server")

            game = min(p for p in ports if port <= p < port + 100)
            client = vxlogin.LoginClient(game)
            try:
                self.assertIsInstance(client.login(), vxlogin.Accept, closed)
                client.logout()
            finally:
                client.close()

            if input_file:
                append("QUIT")
            else:
                # the login took passes of the loop after the datagrams
                # came; a QUIT read from them would have ended the server
                # without the notice (which goes nowhere with output closed)
                if 1 not in closed:
                    srv.wait_for("Server exiting due to DEDICATED_IDLE after ")
            self.assertEqual(srv.wait_exit(), 0, closed)
            self.assertNotIn(INTRUDER, bans())
            found = [f for f in os.listdir(srv.tmp) if f.startswith("sanitizer")]
            self.assertEqual(found, [], "".join(open(os.path.join(srv.tmp, f)).read() for f in found))

    def test_closed_descriptors_take_no_socket(self):
        # one server a case, side by side: the descriptors closed, and
        # whether an input file is the console
        cases = [((0,), False), ((0,), True), ((1,), True), ((2,), True), ((0, 1, 2), False),
                 ((0, 1, 2), True)]
        vxserver.side_by_side([lambda c=c: self.run_closed(*c) for c in cases])

    def test_the_master_too(self):
        # the master program reads its console the same way
        port = vxlogin.vxclient.free_udp_port_block(3)
        master = vxserver.VxServer(os.path.join(os.path.dirname(os.path.abspath(ARGS.server)), "velmorix-master"),
                                   ARGS.data, args=["--port", str(port)], stdin=False, closed=(0,))
        inp = master.path("in.txt")
        open(inp, "w").close()
        master.args += ["--input", inp]
        with master:
            pid = master.proc.pid
            master.wait_for("Master server listening on port ")
            self.assertEqual(os.readlink("/proc/%d/fd/0" % pid), "/dev/null")
            intruder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                for p in sorted(held_udp_ports(pid)):
                    intruder.sendto(b"QUIT\n", ("127.0.0.1", p))
            finally:
                intruder.close()
            # two passes of the console after the datagrams came
            for k in range(2):
                with open(inp, "a") as f:
                    f.write("ECHO_%d\n" % k)
                master.wait_for("%s : ECHO_%d\n" % (inp, k))
            self.assertTrue(master.running(), "a datagram ended the master")
            with open(inp, "a") as f:
                f.write("QUIT\n")
            self.assertEqual(master.wait_exit(), 0, master.describe())


if __name__ == "__main__":
    ARGS, argv = vxserver.parse_args()
    unittest.main(argv=argv)
