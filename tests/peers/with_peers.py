#!/usr/bin/python3
"""Starts the real FTP servers and SOCKS proxies on free loopback ports,
runs a command with their ports in the environment, then stops them.

    with_peers.py [--only NAMES] -- COMMAND...   run COMMAND, return its exit code
    with_peers.py [--only NAMES] --shell         an interactive shell with the env set
    with_peers.py [--only NAMES] --serve FILE    write "export" lines to FILE, run
                                                 until SIGTERM or SIGINT

Every peer gets its own config files, logs and folders under a fresh
temporary folder, which is removed at the end (QD_PEERS_KEEP=1 keeps it).
A peer that cannot start fails the run, unless QD_PEERS_OPTIONAL=1: then
its variables are left out and the tests that need it skip.

Environment handed to the command:
  QD_FTP_USER, QD_FTP_PASS           the log-in on every FTP server
  QD_VSFTPD_PORT, QD_PYFTPD_PORT, QD_PUREFTPD_PORT
  QD_FTP_ROOT_VSFTPD, QD_FTP_ROOT_PYFTPD, QD_FTP_ROOT_PUREFTPD
                                     local folder of the user's home on each
  QD_DANTE_PORT                      SOCKS 4 and SOCKS 5 without authentication
  QD_SSH_SOCKS_PORT                  SOCKS 4A (and 4, 5) by ssh -D
  QD_MICROSOCKS_PORT, QD_MICROSOCKS_USER, QD_MICROSOCKS_PASS
                                     SOCKS 5 with user name and password
  QD_PEERS_DIR                       the temporary folder
"""

import argparse
import ftplib
import os
import secrets
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PKG_ROOT = os.environ.get("QD_PEERS_PKG_ROOT", os.path.join(REPO, "build", "peers-pkg", "root"))
PYTHON = "/usr/bin/python3"  # the python3 first on PATH may lack pyftpdlib
READY_TIMEOUT = 15.0
FTP_USER = "qduser"
FTP_UID = 47123
ALL_PEERS = ["vsftpd", "pyftpd", "pureftpd", "dante", "ssh", "microsocks"]


# Kills the peers' process groups when this wrapper dies without cleaning up
# (ctest's timeout kills it outright). The parent-death signal alone is not
# enough: it is cleared when a daemon changes its user ids, as dante does.
WATCHDOG = """
import os, shutil, signal, sys
base = sys.stdin.readline().strip()
groups = []
for line in sys.stdin:
    if line.strip() == "done":
        sys.exit(0)
    groups.append(int(line))
for sig in (signal.SIGTERM, signal.SIGKILL):
    for g in groups:
        try:
            os.killpg(g, sig)
        except OSError:
            pass
    if sig == signal.SIGTERM:
        import time
        time.sleep(1)
if os.environ.get("QD_PEERS_KEEP") != "1":
    shutil.rmtree(base, ignore_errors=True)
"""


class PeerError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write(path, text, mode=0o644):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def find_tool(name, extra=()):
    for d in list(extra) + ["/usr/sbin", "/usr/bin", "/sbin", "/bin"]:
        p = os.path.join(d, name)
        if os.access(p, os.X_OK):
            return p
    p = shutil.which(name)
    if not p:
        raise PeerError(f"{name} not found (run scripts/setup)")
    return p


class Run:
    """Shared state of one start of the peers."""

    def __init__(self, base):
        self.dir = base
        self.password = "qd-" + secrets.token_hex(6)
        self.socks_user = "qdsocks"
        self.socks_pass = "qs-" + secrets.token_hex(6)
        self.procs = []  # (name, Popen)
        self.lock = threading.Lock()
        self._hash = None
        self.watchdog = subprocess.Popen([PYTHON, "-c", WATCHDOG], stdin=subprocess.PIPE,
                                         stdout=subprocess.DEVNULL, start_new_session=True,
                                         close_fds=True, text=True)
        self.watchdog.stdin.write(base + "\n")
        self.watchdog.stdin.flush()

    def password_hash(self):
        with self.lock:
            if self._hash is None:
                out = subprocess.run(["openssl", "passwd", "-6", self.password], check=True,
                                     capture_output=True, text=True)
                self._hash = out.stdout.strip()
            return self._hash

    def spawn(self, name, cmd, log, stdin=None):
        """Starts a peer process in its own process group. Called from the main
        thread only: the parent-death signal is tied to the forking thread."""
        out = open(log, "ab")
        inp = stdin if stdin is not None else subprocess.DEVNULL
        # If this wrapper is killed outright (ctest's timeout), the peers go too.
        full = ["setpriv", "--pdeathsig", "TERM", "--"] + cmd
        p = subprocess.Popen(full, stdin=inp, stdout=out, stderr=subprocess.STDOUT,
                             start_new_session=True, close_fds=True)
        out.close()
        if hasattr(inp, "close"):
            inp.close()
        with self.lock:
            self.procs.append((name, p))
            self.watchdog.stdin.write(f"{p.pid}\n")
            self.watchdog.stdin.flush()
        return p

    def stop_all(self):
        procs = list(reversed(self.procs))
        for _, p in procs:
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 3
        for _, p in procs:
            try:
                p.wait(max(0.05, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        for _, p in procs:
            # The group may still hold forked session processes.
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            try:
                p.wait(2)
            except subprocess.TimeoutExpired:
                pass
        try:
            self.watchdog.stdin.write("done\n")
            self.watchdog.stdin.close()
        except OSError:
            pass
        self.watchdog.wait()
        # Orphaned session processes of the servers came to us (subreaper);
        # reap them so no zombies stay behind, but never wait long.
        deadline = time.monotonic() + 1
        while time.monotonic() < deadline:
            try:
                pid, _ = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                break
            if pid == 0:
                time.sleep(0.02)


def listening_sockets(port):
    """Inodes of the sockets listening on the port, on any local address."""
    inodes = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(fields[9])
        except OSError:
            pass
    return inodes


def group_sockets(pgid):
    """Inodes of the sockets open in the processes of a process group."""
    inodes = set()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                stat = f.read()
            if int(stat[stat.rindex(")") + 2:].split()[2]) != pgid:
                continue
            for fd in os.listdir(f"/proc/{pid}/fd"):
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
                if target.startswith("socket:["):
                    inodes.add(target[8:-1])
        except (OSError, ValueError, IndexError):
            continue
    return inodes


def wait_accepting(port, proc, log, what):
    """Waits until the peer itself listens on its port. A connect alone does
    not tell who answers: the port from free_port() is free again until the
    peer binds it, and another peer of this run (same log-in) may take it
    meanwhile; the peer then dies at start-up and the tests would talk to the
    wrong server. A port held by another process stops the peer, so that the
    caller retries on a new port."""
    deadline = time.monotonic() + READY_TIMEOUT
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise PeerError(f"{what} exited with {proc.returncode} at start:\n{tail(log)}")
        held = listening_sockets(port)
        if held:
            ours = group_sockets(proc.pid)
            if held <= ours:
                return
            if not held & ours:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
                raise PeerError(f"{what}: port {port} was taken by another process")
        time.sleep(0.02)
    raise PeerError(f"{what} did not listen on port {port}:\n{tail(log)}")


def check_ftp_login(port, user, password, what, log):
    try:
        f = ftplib.FTP()
        f.connect("127.0.0.1", port, timeout=10)
        f.login(user, password)
        f.pwd()
        f.quit()
    except (OSError, ftplib.Error, EOFError) as e:
        raise PeerError(f"{what}: log-in as {user} failed: {e}\n{tail(log)}")


class Peer:
    name = ""
    needs = None  # a peer that must be ready first

    def __init__(self, run):
        self.run = run
        self.dir = os.path.join(run.dir, self.name)
        os.makedirs(self.dir, exist_ok=True)
        self.log = os.path.join(self.dir, "out.log")
        self.port = None
        self.proc = None

    def prepare(self):
        """Config files and keys; may run in a worker thread."""

    def start(self):
        """Spawns the process; main thread."""

    def ready(self):
        wait_accepting(self.port, self.proc, self.log, self.name)

    def env(self):
        return {}


class FtpPeer(Peer):
    key = ""

    def home(self):
        return os.path.join(self.run.dir, "home", self.name)

    def ready(self):
        super().ready()
        check_ftp_login(self.port, FTP_USER, self.run.password, self.name, self.log)

    def env(self):
        return {f"QD_{self.key}_PORT": str(self.port), f"QD_FTP_ROOT_{self.key}": self.home()}


class Vsftpd(FtpPeer):
    """A system user for PAM without touching /etc: passwd, shadow and group
    are bind-mounted in a private mount namespace."""
    name, key = "vsftpd", "VSFTPD"

    def prepare(self):
        d = self.dir
        home = self.home()
        os.makedirs(home, exist_ok=True)
        os.chown(home, FTP_UID, FTP_UID)
        os.chmod(home, 0o755)
        os.makedirs(os.path.join(d, "empty"), exist_ok=True)
        etc = os.path.join(d, "etc")
        os.makedirs(etc, exist_ok=True)
        for f, line in (("passwd", f"{FTP_USER}:x:{FTP_UID}:{FTP_UID}:QD test:{home}:/bin/sh\n"),
                        ("shadow", f"{FTP_USER}:{self.run.password_hash()}:19000:0:99999:7:::\n"),
                        ("group", f"{FTP_USER}:x:{FTP_UID}:\n")):
            with open(os.path.join("/etc", f)) as src:
                text = src.read()
            if not text.endswith("\n"):
                text += "\n"
            write(os.path.join(etc, f), text + line, 0o600 if f == "shadow" else 0o644)

    def config(self):
        d = self.dir
        return "\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=127.0.0.1", f"listen_port={self.port}",
            "background=NO", "anonymous_enable=NO", "local_enable=YES", "write_enable=YES",
            "local_umask=022", "chroot_local_user=YES", "allow_writeable_chroot=YES",
            "pam_service_name=vsftpd", "connect_from_port_20=NO", "async_abor_enable=YES",
            "seccomp_sandbox=NO", "max_per_ip=0", "max_clients=0",
            f"secure_chroot_dir={d}/empty", f"vsftpd_log_file={d}/vsftpd.log",
            "log_ftp_protocol=YES", ""])

    def start(self):
        self.port = free_port()
        conf = os.path.join(self.dir, "vsftpd.conf")
        write(conf, self.config(), 0o600)
        etc = os.path.join(self.dir, "etc")
        script = " && ".join([f"mount --bind {etc}/{f} /etc/{f}" for f in ("passwd", "shadow", "group")]
                             + [f"exec {find_tool('vsftpd')} {conf}"])
        # vsftpd reports start-up errors on file descriptor 0.
        err = open(self.log, "ab")
        self.proc = self.run.spawn(self.name, ["unshare", "--mount", "--propagation", "private",
                                               "sh", "-c", script], self.log, stdin=err)


class Pyftpd(FtpPeer):
    name, key = "pyftpd", "PYFTPD"

    def prepare(self):
        os.makedirs(self.home(), exist_ok=True)

    def start(self):
        self.port = free_port()
        self.proc = self.run.spawn(self.name, [
            PYTHON, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", str(self.port), "-w",
            "-d", self.home(), "-u", FTP_USER, "-P", self.run.password], self.log)


class PureFtpd(FtpPeer):
    """Unpacked from its package (it conflicts with vsftpd); virtual user in
    a PureDB file with a crypt hash, since the default hash costs seconds."""
    name, key = "pureftpd", "PUREFTPD"

    def prepare(self):
        self.bin = find_tool("pure-ftpd", [os.path.join(PKG_ROOT, "usr/sbin")])
        pw = find_tool("pure-pw", [os.path.join(PKG_ROOT, "usr/bin")])
        home = self.home()
        os.makedirs(home, exist_ok=True)
        os.chown(home, FTP_UID, FTP_UID)
        os.chmod(home, 0o755)
        passwd = os.path.join(self.dir, "pureftpd.passwd")
        self.pdb = os.path.join(self.dir, "pureftpd.pdb")
        fields = [FTP_USER, self.run.password_hash(), str(FTP_UID), str(FTP_UID), "", home + "/./"]
        write(passwd, ":".join(fields + [""] * 12) + "\n", 0o600)
        r = subprocess.run([pw, "mkdb", self.pdb, "-f", passwd], capture_output=True, text=True)
        if r.returncode != 0:
            raise PeerError(f"pure-pw mkdb failed: {r.stdout}{r.stderr}")

    def start(self):
        self.port = free_port()
        conf = os.path.join(self.dir, "pure-ftpd.conf")
        write(conf, "\n".join([
            "Daemonize no", "ChrootEveryone yes", "NoAnonymous yes", "AnonymousOnly no",
            "UnixAuthentication no", "PAMAuthentication no", f"PureDB {self.pdb}",
            f"Bind 127.0.0.1,{self.port}", "IPV4Only yes", "DontResolve yes",
            "SyslogFacility none", "MaxClientsNumber 200", "MaxClientsPerIP 200",
            "MaxLoad 10000", "AntiWarez no", "MinUID 100", "Umask 133:022",
            "DisplayDotFiles yes", "MaxIdleTime 15", "LimitRecursion 10000 8",
            "AllowUserFXP no", "AutoRename no", "NoChmod no", "CreateHomeDir no",
            f"PIDFile {self.dir}/pure-ftpd.pid", ""]))
        self.proc = self.run.spawn(self.name, [self.bin, conf], self.log)


class Dante(Peer):
    name = "dante"

    def start(self):
        self.port = free_port()
        d = self.dir
        conf = os.path.join(d, "danted.conf")
        write(conf, "\n".join([
            f"logoutput: {d}/danted.log",
            f"internal: 127.0.0.1 port = {self.port}",
            "external: 127.0.0.1",
            "clientmethod: none", "socksmethod: none",
            "user.privileged: root", "user.unprivileged: nobody", "user.libwrap: nobody",
            "client pass {", "  from: 127.0.0.0/8 to: 127.0.0.0/8", "  log: error", "}",
            "socks pass {", "  from: 127.0.0.0/8 to: 127.0.0.0/8",
            "  command: bind connect bindreply udpassociate udpreply", "  log: error", "}", ""]))
        self.proc = self.run.spawn(self.name, [find_tool("danted"), "-f", conf,
                                               "-p", os.path.join(d, "danted.pid")], self.log)

    def env(self):
        return {"QD_DANTE_PORT": str(self.port)}


class Sshd(Peer):
    """A throwaway sshd for ssh -D; it insists on /run/sshd, so it gets a
    private tmpfs on /run."""
    name = "sshd"

    def prepare(self):
        d = self.dir
        for key in ("hostkey", "clientkey"):
            p = os.path.join(d, key)
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", p],
                           check=True, stdin=subprocess.DEVNULL, capture_output=True)
        shutil.copy(os.path.join(d, "clientkey.pub"), os.path.join(d, "authorized_keys"))

    def start(self):
        self.port = free_port()
        d = self.dir
        conf = os.path.join(d, "sshd_config")
        write(conf, "\n".join([
            f"Port {self.port}", "ListenAddress 127.0.0.1", f"HostKey {d}/hostkey",
            f"PidFile {d}/sshd.pid", f"AuthorizedKeysFile {d}/authorized_keys",
            "PermitRootLogin prohibit-password", "PasswordAuthentication no",
            "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no",
            "AllowTcpForwarding yes", "MaxStartups 100", ""]), 0o600)
        script = ("mount -t tmpfs -o mode=755 tmpfs /run && mkdir /run/sshd && "
                  f"exec {find_tool('sshd')} -D -f {conf} -E {d}/sshd.log")
        self.proc = self.run.spawn(self.name, ["unshare", "--mount", "--propagation", "private",
                                               "sh", "-c", script], self.log)

    def ready(self):
        wait_accepting(self.port, self.proc, os.path.join(self.dir, "sshd.log"), self.name)


class SshSocks(Peer):
    name = "ssh"
    needs = "sshd"

    def start(self):
        sshd = self.run.peers["sshd"]
        self.port = free_port()
        self.proc = self.run.spawn(self.name, [
            "ssh", "-F", "/dev/null", "-N", "-D", f"127.0.0.1:{self.port}",
            "-i", os.path.join(sshd.dir, "clientkey"), "-p", str(sshd.port),
            "-o", f"UserKnownHostsFile={self.dir}/known_hosts", "-o", "GlobalKnownHostsFile=/dev/null",
            "-o", "StrictHostKeyChecking=accept-new", "-o", "BatchMode=yes",
            "-o", "IdentitiesOnly=yes", "-o", "ExitOnForwardFailure=yes",
            "root@127.0.0.1"], self.log)

    def env(self):
        return {"QD_SSH_SOCKS_PORT": str(self.port)}


class Microsocks(Peer):
    name = "microsocks"

    def start(self):
        self.port = free_port()
        self.proc = self.run.spawn(self.name, [
            find_tool("microsocks"), "-i", "127.0.0.1", "-p", str(self.port),
            "-u", self.run.socks_user, "-P", self.run.socks_pass], self.log)

    def env(self):
        return {"QD_MICROSOCKS_PORT": str(self.port), "QD_MICROSOCKS_USER": self.run.socks_user,
                "QD_MICROSOCKS_PASS": self.run.socks_pass}


PEER_CLASSES = {c.name: c for c in (Vsftpd, Pyftpd, PureFtpd, Dante, Sshd, SshSocks, Microsocks)}


def recv_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise PeerError("proxy closed the connection during the negotiation")
        data += chunk
    return data


def socks_greeting(proxy_port, version, target_port, user=None, password=None):
    """Connects through a proxy to an FTP server and returns its first line."""
    s = socket.create_connection(("127.0.0.1", proxy_port), timeout=10)
    try:
        if version == 4:
            s.sendall(struct.pack(">BBH4s", 4, 1, target_port, socket.inet_aton("127.0.0.1")) + b"qd\0")
            if recv_exact(s, 8)[1] != 90:
                raise PeerError("SOCKS 4 request refused")
        elif version == "4a":
            s.sendall(struct.pack(">BBH4s", 4, 1, target_port, bytes([0, 0, 0, 1]))
                      + b"qd\x00127.0.0.1\x00")
            if recv_exact(s, 8)[1] != 90:
                raise PeerError("SOCKS 4A request refused")
        else:
            method = 2 if user else 0
            s.sendall(bytes([5, 1, method]))
            if recv_exact(s, 2) != bytes([5, method]):
                raise PeerError("SOCKS 5 method refused")
            if user:
                s.sendall(bytes([1, len(user)]) + user.encode() + bytes([len(password)]) + password.encode())
                if recv_exact(s, 2)[1] != 0:
                    raise PeerError("SOCKS 5 log-in refused")
            host = b"127.0.0.1"
            s.sendall(bytes([5, 1, 0, 3, len(host)]) + host + struct.pack(">H", target_port))
            head = recv_exact(s, 4)
            if head[1] != 0:
                raise PeerError(f"SOCKS 5 request refused with {head[1]}")
            alen = {1: 4, 4: 16}.get(head[3]) or recv_exact(s, 1)[0]
            recv_exact(s, alen + 2)
        line = b""
        while not line.endswith(b"\n"):
            chunk = s.recv(1)
            if not chunk:
                break
            line += chunk
        return line.decode("latin-1").strip()
    finally:
        s.close()


def check_proxies(run, started):
    """Each proxy variant reaches an FTP server, so a broken proxy fails here
    rather than as a puzzling test failure."""
    target = next((started[n] for n in ("pyftpd", "vsftpd", "pureftpd") if n in started), None)
    if target is None:
        return {}
    checks = []
    if "dante" in started:
        checks += [("dante", started["dante"].port, 4, None, None),
                   ("dante", started["dante"].port, 5, None, None)]
    if "ssh" in started:
        checks.append(("ssh", started["ssh"].port, "4a", None, None))
    if "microsocks" in started:
        checks.append(("microsocks", started["microsocks"].port, 5, run.socks_user, run.socks_pass))
    failed = {}
    for name, port, version, user, password in checks:
        try:
            line = socks_greeting(port, version, target.port, user, password)
            if not line.startswith("220"):
                raise PeerError(f"unexpected greeting {line!r}")
        except (OSError, PeerError) as e:
            failed[name] = f"{name}: SOCKS {version} to {target.name} failed: {e}\n{tail(started[name].log)}"
    return failed


def start_peers(run, names):
    """Starts the peers in waves (ssh -D after its sshd); returns the started
    ones and the errors of those that failed."""
    wanted = list(names)
    if "ssh" in wanted and "sshd" not in wanted:
        wanted.insert(wanted.index("ssh"), "sshd")
    run.peers = {n: PEER_CLASSES[n](run) for n in wanted}
    errors = {}
    started = {}
    pool = ThreadPoolExecutor(max_workers=len(wanted))

    def attempt(peer, tries=3):
        # Process spawning stays on this (the main) thread; only the waits run
        # in the pool. A peer that dies at once (a port taken meanwhile) gets
        # a new port.
        for i in range(tries):
            peer.start()
            try:
                peer.ready()
                return None
            except PeerError as e:
                if peer.proc.poll() is None or i == tries - 1:
                    return e
        return None

    try:
        prepared = {n: pool.submit(p.prepare) for n, p in run.peers.items()}
        for n, f in prepared.items():
            try:
                f.result()
            except (OSError, subprocess.CalledProcessError, PeerError) as e:
                errors[n] = f"{n}: preparation failed: {e}"
        waves = [[n for n, p in run.peers.items() if not p.needs],
                 [n for n, p in run.peers.items() if p.needs]]
        for wave in waves:
            todo = [n for n in wave if n not in errors and (not run.peers[n].needs or run.peers[n].needs in started)]
            for n in wave:
                if n not in todo and n not in errors:
                    errors[n] = f"{n}: needs {run.peers[n].needs}, which did not start"
            # First spawns on this thread, then the waits in parallel; a retry
            # (rare) spawns again on this thread.
            futures = {}
            for n in todo:
                p = run.peers[n]
                try:
                    p.start()
                except (OSError, PeerError) as e:
                    errors[n] = f"{n}: {e}"
                    continue
                futures[n] = pool.submit(p.ready)
            for n, f in futures.items():
                try:
                    f.result()
                    started[n] = run.peers[n]
                except PeerError as e:
                    p = run.peers[n]
                    if p.proc.poll() is not None:
                        e = attempt(p, 2)
                    if e is None:
                        started[n] = p
                    else:
                        errors[n] = str(e)
        errors.update(check_proxies(run, started))
        for n in errors:
            started.pop(n, None)
    finally:
        pool.shutdown(wait=True)
    return started, errors


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", help="comma-separated subset of: " + ",".join(ALL_PEERS))
    ap.add_argument("--shell", action="store_true", help="run an interactive shell with the environment")
    ap.add_argument("--serve", metavar="FILE", help="write export lines to FILE and run until stopped")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    cmd = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not cmd and not args.shell and not args.serve:
        ap.error("a command after --, --shell or --serve is needed")
    names = ALL_PEERS
    if args.only:
        names = [n.strip() for n in args.only.split(",") if n.strip()]
        bad = [n for n in names if n not in ALL_PEERS]
        if bad:
            ap.error("unknown peers: " + ",".join(bad))
    optional = os.environ.get("QD_PEERS_OPTIONAL") == "1"
    keep = os.environ.get("QD_PEERS_KEEP") == "1"

    try:
        import ctypes
        # PR_SET_CHILD_SUBREAPER: the servers' orphaned children come to us.
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass
    base = tempfile.mkdtemp(prefix="qd-peers-", dir=os.environ.get("QD_PEERS_TMPDIR") or None)
    os.chmod(base, 0o755)  # the servers drop to the test user and must reach its home
    run = Run(base)
    stopping = {"sig": None}
    child = {"p": None}

    def on_signal(sig, _frame):
        stopping["sig"] = sig
        if child["p"] is not None and child["p"].poll() is None:
            try:
                child["p"].send_signal(sig)
            except ProcessLookupError:
                pass
        elif not args.serve:
            raise KeyboardInterrupt

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, on_signal)

    status = 1
    try:
        t0 = time.monotonic()
        started, errors = start_peers(run, names)
        if errors:
            for msg in errors.values():
                print(f"with_peers: {msg.rstrip()}", file=sys.stderr)
            if not optional:
                print("with_peers: a peer failed to start (QD_PEERS_OPTIONAL=1 runs without it)",
                      file=sys.stderr)
                return 97
        env = {"QD_PEERS_DIR": base, "QD_FTP_USER": FTP_USER, "QD_FTP_PASS": run.password}
        for p in started.values():
            env.update(p.env())
        if os.environ.get("QD_PEERS_VERBOSE") == "1" or args.shell or args.serve:
            print(f"with_peers: {', '.join(sorted(started))} ready in {time.monotonic() - t0:.1f} s",
                  file=sys.stderr)
        full_env = dict(os.environ, **env)
        exports = "".join(f"export {k}='{v}'\n" for k, v in sorted(env.items()))
        if args.serve:
            tmp = args.serve + ".tmp"
            write(tmp, exports, 0o600)
            os.replace(tmp, args.serve)
            while stopping["sig"] is None:
                signal.pause()
            status = 0
        elif args.shell:
            sys.stderr.write(exports)
            shell = os.environ.get("SHELL") or "/bin/bash"
            child["p"] = subprocess.Popen([shell, "-i"], env=dict(full_env, QD_PEERS_SHELL="1"))
            status = child["p"].wait()
        else:
            child["p"] = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--"] + cmd, env=full_env)
            while True:
                try:
                    rc = child["p"].wait()
                    break
                except KeyboardInterrupt:
                    continue
            status = rc if rc >= 0 else 128 - rc
    except KeyboardInterrupt:
        status = 130
    finally:
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        run.stop_all()
        if keep or (status != 0 and os.environ.get("QD_PEERS_KEEP_ON_FAILURE") == "1"):
            print(f"with_peers: kept {base}", file=sys.stderr)
        else:
            shutil.rmtree(base, ignore_errors=True)
        if args.serve:
            try:
                os.unlink(args.serve)
            except OSError:
                pass
    return status


if __name__ == "__main__":
    sys.exit(main())
