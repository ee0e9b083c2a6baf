#!/usr/bin/env python3
"""MARUNE after a power loss at any moment of a run.

One whole run is recorded with strace. Each prefix of its system calls is replayed into a
model of the station's folders, in which what was not synced is lost: a file's bytes
stand as its last fsync left them (none, for a file never synced), and a folder's names
as its last fsync left them. From each state the model gives, MARUNE is run again, twice,
and the station must end as one clean run leaves it: every message once in the import
files, the week advanced once, no lock left, and a later run that changes nothing. A
staged file left behind is noted (with --strict it fails the state).

  faults/power_loss.py --marune build/release/marune/marune            # every state
  faults/power_loss.py --marune ... --sample 20                        # 20 of each
  faults/power_loss.py --marune ... --layout dos --model names-kept -v  # one of each

The model "lost" is the one above. "names-kept" keeps every name made, renamed or removed
(as a file system that writes its folders in order may), with the bytes only of what was
synced: a name can stand for an empty file. "kill" keeps everything, as a SIGKILL at that
call leaves it: a check of the replay itself, which the kill sweep's runs must pass too.

Exit status 0 when every state ends clean, 1 with the failing states listed (--keep DIR
keeps each of them as it was found), 77 when strace is missing or cannot trace here.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

WAITING = b"SP QX5AB\r\nwaiting\r\n/EX\r\n"

# ---- The stations ----


def dos_settings(notices, report):
    s = "# a test station\r\nQX1BBS\r\nQX1OP\r\nmail\r\nroute\r\n\r\n\r\n"
    s += notices + "\r\n" + report + "\r\n"
    for port in ["2m", "70cm", "Telnet", "HF", "E", "F", "G", "H", "I", "J"]:
        s += port + "\r\n"
    return s.encode()


def dos_log(downloads):
    log = "060201170601CB QX2ABC-3 via QX5DIG-1\r\n"
    kinds = ["YGET", "ZGET", "XGET", "BGET"]
    for i in range(downloads):
        if i % 5 == 4:
            log += "0602%02d%02d0401FYD MAPS/FILE%03d.GIF\r\n" % (10 + i % 13, i % 60, i)
        else:
            log += "0602%02d%02d0401F%s TOOLS/PROGRAM%03d.ZIP\r\n" % (10 + i % 13, i % 60,
                                                                        kinds[i % 4], i)
    return (log + "060223590601XB QX2ABC-3\r\n").encode()


def write(root, name, data, mode=0o644):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def dos_station(root, examples):
    write(root, "marune.cfg", dos_settings("notices.imp", "report.imp"))
    write(root, "marune.id", b"7\r\n# The number here is the next week to run\r\n"
          b"# it will count up every time you run MARUNE.EXE\r\n")
    write(root, "fbblog.7", dos_log(6))
    write(root, "marune.lock", b"", 0o600)
    write(root, "notices.imp", WAITING)
    write(root, "report.imp", WAITING)


def linux_station(root, examples, two_targets=False):
    shutil.copytree(os.path.join(examples, "linux-station"), root, dirs_exist_ok=True)
    if two_targets:
        # The notices to the board's import file in mail/, the report to a file of its own.
        cfg = open(os.path.join(root, "marune.cfg"), "rb").read().split(b"\n")
        places = [i for i, l in enumerate(cfg) if l.rstrip(b"\r") == b"mail.in"]
        cfg[places[0]] = b"mail/mail.in"
        cfg[places[1]] = b"mail/report.in"
        write(root, "marune.cfg", b"\n".join(cfg))
        write(root, "mail/mail.in", WAITING)
        write(root, "mail/report.in", WAITING)
    else:
        write(root, "mail.in", WAITING)
    # The logs' times in the board's order: a first run's choice goes by them.
    now = time.time()
    for name, age in [("log/fbblog26.22", 90000), ("log/fbblog26.23", 3600)]:
        os.utime(os.path.join(root, name), (now - age, now - age))


LAYOUTS = {
    "dos": ("DOS station: notices and report in two files, mail waiting in both", dos_station),
    "linux": ("Linux station: one import file, mail waiting", linux_station),
    "linux-two": ("Linux station: notices to mail/mail.in, the report to mail/report.in",
                  lambda root, ex: linux_station(root, ex, True)),
    "dos-nolinks": ("DOS station in folders that take no second names (as on FAT)",
                    dos_station),
}

# The system calls a layout's folders refuse, as strace injects them: every run there, the
# traced one and the runs after a power loss, meets the refusal.
REFUSED = {"dos-nolinks": ["-e", "inject=link,linkat:error=EPERM"]}
refused = []

# ---- The trace ----

CALLS = ("openat,open,creat,close,read,pread64,write,pwrite64,lseek,ftruncate,fallocate,"
         "fsync,fdatasync,sync,syncfs,rename,renameat,renameat2,link,linkat,unlink,unlinkat,"
         "mkdir,mkdirat,rmdir,fchmod,fchmodat,chmod,dup,dup2,dup3,fcntl,symlink,symlinkat,"
         "fstat,newfstatat,statx")

LINE = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+|0x[0-9a-f]+|\?)")


def split_args(text):
    args, depth, cur, quoted, i = [], 0, "", False, 0
    while i < len(text):
        c = text[i]
        if quoted:
            cur += c
            if c == "\\":
                cur += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
            cur += c
        elif c in "[{":
            depth += 1
            cur += c
        elif c in "]}":
            depth -= 1
            cur += c
        elif c == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        args.append(cur.strip())
    return args


def text_of(arg):
    """The bytes of a string argument as strace -xx writes it ("\\x41\\x42")."""
    arg = arg.rstrip(".")
    if not arg.startswith('"'):
        return None
    body = arg[1:arg.rindex('"')]
    return bytes(int(h, 16) for h in re.findall(r"\\x([0-9a-f]{2})", body))


def parse_trace(path):
    calls = []
    for line in open(path, encoding="ascii", errors="replace"):
        m = LINE.match(line)
        if not m:
            continue
        ret = m.group(3)
        ret = -1 if ret == "?" else int(ret, 0)
        calls.append((m.group(1), split_args(m.group(2)), ret))
    return calls


def record(marune, layout, examples, work):
    root = os.path.join(work, "traced")
    LAYOUTS[layout][1](root, examples)
    trace = os.path.join(work, "trace.txt")
    # A sanitizer's leak check does not work under ptrace; the rest of it does.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    r = subprocess.run(["strace", "-qq", "-v", "-s", "4000000", "-xx", "-o", trace, "-e",
                        "trace=" + CALLS] + refused + [marune], cwd=root, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120, env=env)
    if r.returncode != 0 or not os.path.exists(trace):
        return None, root
    return parse_trace(trace), root


# ---- The model ----


class Inode:
    def __init__(self, kind, data=b"", mode=0o644, mtime=None, target=None):
        self.kind = kind  # "f", "d", "l"
        self.data = bytearray(data)
        self.durable = bytes(data)
        self.mode = self.durable_mode = mode
        self.mtime = mtime  # in ns, kept for a file the run never changed
        self.target = target
        self.real_ino = None  # its inode number in the traced run, where the run looked
        self.seen_mtime_ns = None  # and its time of change then
        self.entries = {}  # a folder's names, as they are now
        self.durable_entries = {}  # and as its last sync left them


class Open:
    def __init__(self, inode, append):
        self.inode, self.pos, self.append = inode, 0, append


class Model:
    """The station's folders as a run changes them; paths outside it are not modelled."""

    def __init__(self, root):
        self.root = os.path.realpath(root)
        self.top = self.scan(self.root)
        self.fds = {}

    def scan(self, path):
        st = os.lstat(path)
        if os.path.islink(path):
            return Inode("l", target=os.readlink(path))
        if os.path.isdir(path):
            d = Inode("d", mode=st.st_mode & 0o7777)
            for name in os.listdir(path):
                d.entries[name] = self.scan(os.path.join(path, name))
            d.durable_entries = dict(d.entries)
            return d
        return Inode("f", open(path, "rb").read(), st.st_mode & 0o7777, st.st_mtime_ns)

    def base(self, dirfd):
        if dirfd == "AT_FDCWD":
            return self.top
        o = self.fds.get(int(dirfd))
        return o.inode if o and o.inode and o.inode.kind == "d" else None

    def place(self, dirfd, path):
        """The folder inode and last name a path names, or (None, None) outside the model."""
        if path.startswith(b"/"):
            rp = path.decode("latin-1")
            if not (rp + "/").startswith(self.root + "/"):
                return None, None
            path = os.path.relpath(rp, self.root).encode("latin-1")
            d = self.top
        else:
            d = self.base(dirfd)
        if d is None:
            return None, None
        parts = [p for p in path.split(b"/") if p and p != b"."]
        if not parts:
            return d, "."
        for p in parts[:-1]:
            if p == b"..":
                return None, None
            d = d.entries.get(p.decode("latin-1"))
            if d is None or d.kind != "d":
                return None, None
        return d, parts[-1].decode("latin-1")

    def lookup(self, d, name):
        return d if name == "." else d.entries.get(name)

    # The calls that take paths from the current folder, as the *at calls they are.
    AT_FORMS = {"open": ("openat", [0]), "rename": ("renameat", [0, 1]),
                "link": ("linkat", [0, 1]), "unlink": ("unlinkat", [0]),
                "rmdir": ("unlinkat", [0]), "mkdir": ("mkdirat", [0]),
                "symlink": ("symlinkat", [1]), "chmod": ("fchmodat", [0])}

    def apply(self, call, args, ret):
        if ret < 0:
            return
        if call in self.AT_FORMS:
            call, paths = self.AT_FORMS[call]
            args = [x for i, a in enumerate(args) for x in
                    (["AT_FDCWD", a] if i in paths else [a])] + ["0"]
        f = getattr(self, "do_" + call, None)
        if f:
            f(args, ret)

    def open_at(self, dirfd, path, flags, mode, ret):
        d, name = self.place(dirfd, path)
        if d is None:
            self.fds[ret] = Open(None, False)
            return
        if "O_TMPFILE" in flags:
            self.fds[ret] = Open(Inode("f", mode=int(mode, 8) if mode else 0o600), False)
            return
        ino = self.lookup(d, name)
        if ino is None and "O_CREAT" in flags:
            ino = Inode("f", mode=int(mode, 8) & 0o7777 if mode else 0o644)
            ino.durable_mode = ino.mode
            d.entries[name] = ino
        if ino is not None and ino.kind == "f" and "O_TRUNC" in flags:
            ino.data = bytearray()
            ino.mtime = None
        self.fds[ret] = Open(ino, "O_APPEND" in flags)

    def do_openat(self, a, ret):
        self.open_at(a[0], text_of(a[1]), a[2], a[3] if len(a) > 3 else None, ret)


    def do_creat(self, a, ret):
        self.open_at("AT_FDCWD", text_of(a[0]), "O_CREAT|O_WRONLY|O_TRUNC", a[1], ret)

    def do_close(self, a, ret):
        self.fds.pop(int(a[0]), None)

    def file(self, fd):
        o = self.fds.get(int(fd))
        return o if o and o.inode and o.inode.kind == "f" else None

    def put(self, ino, at, data):
        if len(ino.data) < at:
            ino.data.extend(b"\0" * (at - len(ino.data)))
        ino.data[at:at + len(data)] = data
        ino.mtime = None

    def do_write(self, a, ret):
        o = self.file(a[0])
        if o:
            at = len(o.inode.data) if o.append else o.pos
            self.put(o.inode, at, text_of(a[1])[:ret])
            o.pos = at + ret

    def do_pwrite64(self, a, ret):
        o = self.file(a[0])
        if o:
            self.put(o.inode, int(a[3]), text_of(a[1])[:ret])

    def do_read(self, a, ret):
        o = self.fds.get(int(a[0]))
        if o:
            o.pos += ret

    def do_lseek(self, a, ret):
        o = self.fds.get(int(a[0]))
        if o:
            o.pos = ret

    def do_ftruncate(self, a, ret):
        o = self.file(a[0])
        if o:
            n = int(a[1])
            o.inode.data = o.inode.data[:n] + b"\0" * max(0, n - len(o.inode.data))
            o.inode.mtime = None

    def do_fallocate(self, a, ret):
        o = self.file(a[0])
        if o and a[1] == "0":
            n = int(a[2]) + int(a[3])
            if len(o.inode.data) < n:
                o.inode.data.extend(b"\0" * (n - len(o.inode.data)))

    def sync(self, ino):
        ino.durable = bytes(ino.data)
        ino.durable_mode = ino.mode
        if ino.kind == "d":
            ino.durable_entries = dict(ino.entries)

    def do_fsync(self, a, ret):
        o = self.fds.get(int(a[0]))
        if o and o.inode:
            self.sync(o.inode)

    do_fdatasync = do_fsync

    def every(self, d=None):
        d = d or self.top
        yield d
        for ino in set(d.entries.values()) | set(d.durable_entries.values()):
            if ino.kind == "d":
                yield from self.every(ino)
            else:
                yield ino

    def do_sync(self, a, ret):
        for ino in list(self.every()):
            self.sync(ino)

    do_syncfs = do_sync

    def move(self, od, on, nd, nn, keep_old):
        if od is None or nd is None:
            return
        ino = od.entries.get(on)
        if ino is None:
            return
        nd.entries[nn] = ino
        if not keep_old and (od is not nd or on != nn):
            del od.entries[on]


    def do_renameat(self, a, ret):
        od, on = self.place(a[0], text_of(a[1]))
        nd, nn = self.place(a[2], text_of(a[3]))
        self.move(od, on, nd, nn, False)

    do_renameat2 = do_renameat


    def do_linkat(self, a, ret):
        nd, nn = self.place(a[2], text_of(a[3]))
        if "AT_EMPTY_PATH" in a[4]:
            o = self.fds.get(int(a[0]))
            if o and o.inode and nd is not None:
                nd.entries[nn] = o.inode
            return
        od, on = self.place(a[0], text_of(a[1]))
        self.move(od, on, nd, nn, True)

    def remove(self, d, name):
        if d is not None:
            d.entries.pop(name, None)


    def do_unlinkat(self, a, ret):
        self.remove(*self.place(a[0], text_of(a[1])))


    def make_dir(self, d, name, mode):
        if d is not None:
            d.entries[name] = Inode("d", mode=int(mode, 8))


    def do_mkdirat(self, a, ret):
        self.make_dir(*self.place(a[0], text_of(a[1])), a[2])


    def do_symlinkat(self, a, ret):
        d, name = self.place(a[1], text_of(a[2]))
        if d is not None:
            d.entries[name] = Inode("l", target=text_of(a[0]).decode("latin-1"))

    def chmod(self, ino, mode):
        if ino is not None:
            ino.mode = int(mode, 8) & 0o7777

    def do_fchmod(self, a, ret):
        o = self.fds.get(int(a[0]))
        if o:
            self.chmod(o.inode, a[1])

    def do_fchmodat(self, a, ret):
        d, name = self.place(a[0], text_of(a[1]))
        if d is not None:
            self.chmod(self.lookup(d, name), a[2])


    # A run that notes a file's identity (a run record does) noted the traced run's inode
    # numbers and times; the state's files get others, and those notes are carried over.
    def looked_at(self, ino, struct):
        m = re.search(r"(?:st|stx)_ino=(\d+)", struct)
        if ino is None or not m:
            return
        ino.real_ino = int(m.group(1))
        t = re.search(r"st_mtime=(\d+).*?st_mtime_nsec=(\d+)", struct) or re.search(
            r"stx_mtime=\{tv_sec=(\d+).*?tv_nsec=(\d+)", struct)
        if t:
            ino.seen_mtime_ns = int(t.group(1)) * 10**9 + int(t.group(2))

    def do_fstat(self, a, ret):
        o = self.fds.get(int(a[0]))
        self.looked_at(o.inode if o else None, a[1])

    def stat_at(self, dirfd, path, struct):
        if path == b"":
            o = self.fds.get(int(dirfd)) if dirfd != "AT_FDCWD" else None
            self.looked_at(o.inode if o else self.top if dirfd == "AT_FDCWD" else None, struct)
            return
        d, name = self.place(dirfd, path)
        self.looked_at(self.lookup(d, name) if d is not None else None, struct)

    def do_newfstatat(self, a, ret):
        self.stat_at(a[0], text_of(a[1]), a[2])

    def do_statx(self, a, ret):
        self.stat_at(a[0], text_of(a[1]), a[4])

    def dup(self, fd, ret):
        o = self.fds.get(int(fd))
        if o:
            self.fds[ret] = o  # one open file description, one position

    def do_dup(self, a, ret):
        self.dup(a[0], ret)

    do_dup2 = do_dup
    do_dup3 = do_dup

    def do_fcntl(self, a, ret):
        if a[1].startswith("F_DUPFD"):
            self.dup(a[0], ret)

    def state(self, model):
        """What a power loss now leaves: {path: (kind, bytes or target, mode, mtime,
        inode number in the traced run)}."""
        names_kept, bytes_kept = model != "lost", model == "kill"
        out = {}

        def walk(d, prefix):
            entries = d.entries if names_kept else d.durable_entries
            for name, ino in sorted(entries.items()):
                path = prefix + name
                if ino.kind == "d":
                    out[path] = ("d", b"", ino.mode, None, ino.real_ino, None)
                    walk(ino, path + "/")
                elif ino.kind == "l":
                    out[path] = ("l", ino.target, 0, None, None, None)
                else:
                    data = bytes(ino.data) if bytes_kept else ino.durable
                    mode = ino.mode if bytes_kept else ino.durable_mode
                    kept = ino.mtime if data == bytes(ino.data) else None
                    out[path] = ("f", data, mode, kept, ino.real_ino, ino.seen_mtime_ns)

        walk(self.top, "")
        return out


# The power comes back, and the next run starts, ten minutes after the loss: a lock the run
# left is then over a minute old.
LATER_NS = 600 * 10**9


def materialize(state, root):
    """The state as files, as the station is found after the power is back: what the run
    changed dated ten minutes back, the rest as it was. The traced run's inode numbers and
    times in what the run wrote become those of the same files here."""
    back = time.time_ns() - LATER_NS
    os.makedirs(root)
    renumber = {}
    for path, (kind, data, mode, mtime, real_ino, seen_ns) in sorted(state.items()):
        full = os.path.join(root, path)
        if kind == "d":
            os.makedirs(full, exist_ok=True)
        elif kind == "l":
            os.symlink(data, full)
        else:
            with open(full, "wb") as f:
                f.write(data)
        if real_ino is not None and kind != "l":
            renumber[str(real_ino).encode()] = str(os.stat(full).st_ino).encode()
        if seen_ns is not None and mtime is None:
            renumber[str(seen_ns).encode()] = str(seen_ns - LATER_NS).encode()
    for path, (kind, data, mode, mtime, real_ino, seen_ns) in sorted(state.items()):
        full = os.path.join(root, path)
        if kind != "f":
            continue
        if mtime is None and renumber:
            new = re.sub(rb"\b\d{3,}\b", lambda m: renumber.get(m.group(0), m.group(0)), data)
            if new != data:
                with open(full, "r+b") as f:
                    f.write(new)
                    f.truncate()
        os.chmod(full, mode)
        # A file the run did not change keeps its time (the traced copy's, where the run
        # noted it); one it changed is dated back.
        if mtime is not None:
            t = mtime if seen_ns is None else seen_ns
        else:
            t = back if seen_ns is None else seen_ns - LATER_NS
        os.utime(full, ns=(t, t))
    for path, (kind, data, mode, mtime, real_ino, seen_ns) in state.items():
        if kind == "d":
            os.chmod(os.path.join(root, path), mode)


# ---- The checks ----


def files_of(root):
    """The station's files; the state file without the logs' device and inode (another copy
    has others), MARUNE's own lock by its name only."""
    out = {}
    for dirpath, dirs, files in os.walk(root):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(dirpath, d))]:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            data = b"<link>" if os.path.islink(full) else open(full, "rb").read()
            if rel == "marune.lock":
                data = b""
            if rel.endswith("marune.pos"):
                data = b"\n".join(
                    re.sub(rb"^(fbblog\S+) \d+ \d+ ", rb"\1 ", l) for l in data.split(b"\n"))
            out[rel] = data
    return out


def messages(data):
    out, start = [], 0
    while True:
        end = data.find(b"\r\n/EX\r\n", start)
        if end < 0:
            break
        out.append(data[start:end + 7])
        start = end + 7
    return out


def run(marune, root):
    traced = ["strace", "-qq", "-o", "/dev/null", "-e", "trace=link,linkat"] + refused
    env = dict(os.environ)
    if refused:
        # A sanitizer's leak check does not work under ptrace.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    r = subprocess.run((traced if refused else []) + [marune], cwd=root, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return r.returncode, r.stderr.decode("latin-1").strip().splitlines()


def what_differs(got, whole, targets):
    said = []
    for name in sorted(set(got) - set(whole)):
        # A lock left stops every later run; another file left behind (a staged copy whose
        # remove was not yet durable) is only noted, and the run after it must not mind it.
        lock = name.endswith(".lck")
        said.append("%sleft behind: %s (%d bytes)" % ("" if lock else NOTE, name,
                                                      len(got[name])))
    for name in sorted(set(whole) - set(got)):
        said.append("missing: " + name)
    for name in sorted(set(got) & set(whole)):
        if got[name] == whole[name]:
            continue
        if name in targets:
            want, have = messages(whole[name]), messages(got[name])
            lost = sum(max(0, want.count(m) - have.count(m)) for m in set(want))
            doubled = sum(max(0, have.count(m) - want.count(m)) for m in set(have))
            said.append("%s: %d messages lost, %d doubled (%d of %d)" %
                        (name, lost, doubled, len(have), len(want)))
        elif name.endswith("marune.id"):
            said.append("marune.id: week %s, not %s" % (got[name].split(b"\r")[0].decode(),
                                                       whole[name].split(b"\r")[0].decode()))
        else:
            said.append("differs: " + name)
    return said


NOTE = "note: "


def failed(said, strict=False):
    return [x for x in said if strict or not x.startswith(NOTE)]


def check(marune, state, whole, targets, root):
    """What is wrong after the runs from one modelled state; [] for a clean end."""
    materialize(state, root)
    status, err = run(marune, root)
    said = []
    if status not in (0, 2):
        said.append("the next run stops with %d: %s" % (status, " / ".join(err[-2:])))
    after = files_of(root)
    said += what_differs(after, whole, targets)
    status2, err2 = run(marune, root)
    if status2 not in (0, 2):
        said.append("the run after it stops with %d: %s" % (status2, " / ".join(err2[-2:])))
    if not failed(said) and files_of(root) != after:
        said.append("the run after it changes: " + ", ".join(what_differs(files_of(root), after,
                                                                          targets)))
    return said


def describe(call, args):
    shown = []
    for a in args[:4]:
        t = text_of(a)
        shown.append('"%s"' % t.decode("latin-1")[:40] if t is not None and len(t) < 80 else
                     ("<%d bytes>" % len(t) if t is not None else a[:48]))
    return "%s(%s)" % (call, ", ".join(shown))


def sweep(marune, layout, model, examples, sample, seed, verbose, keep, strict):
    work = tempfile.mkdtemp(prefix="power-loss-")
    refused[:] = REFUSED.get(layout, [])
    try:
        calls, traced = record(marune, layout, examples, work)
        if not calls:
            print("strace cannot trace the run here", file=sys.stderr)
            return None
        clean = os.path.join(work, "clean")
        LAYOUTS[layout][1](clean, examples)
        if run(marune, clean)[0] != 0:
            print("%s: the clean run fails" % layout, file=sys.stderr)
            return ["clean run fails"]
        whole = files_of(clean)
        targets = {n for n in whole if n.endswith((".imp", ".in"))}
        # Every prefix, from none of the calls to all of them; a state met before is run once.
        fresh = os.path.join(work, "fresh")
        LAYOUTS[layout][1](fresh, examples)
        m = Model(fresh)
        seen, states = set(), []
        for k in range(len(calls) + 1):
            if k > 0:
                m.apply(*calls[k - 1])
            s = m.state(model)
            key = repr(sorted((p, v[0], v[1], v[2], v[4], v[5]) for p, v in s.items()))
            if key in seen:
                continue
            seen.add(key)
            states.append((k, s))
        chosen = states
        if sample and sample < len(states):
            rng = random.Random(seed)
            chosen = sorted(rng.sample(states, sample), key=lambda x: x[0])
        failures, noted = [], 0
        for i, (k, s) in enumerate(chosen):
            said = check(marune, s, whole, targets, os.path.join(work, "state%d" % i))
            if failed(said, strict) and keep:
                # The state as the power loss left it, for a look by hand.
                materialize(s, os.path.join(keep, "%s-%s-%d" % (layout, model, k)))
            shutil.rmtree(os.path.join(work, "state%d" % i), ignore_errors=True)
            at = "after call %d of %d" % (k, len(calls))
            if k > 0:
                at += ", " + describe(calls[k - 1][0], calls[k - 1][1])
            if failed(said, strict):
                failures.append((at, said))
                print("  FAIL %s %s %s:\n    %s" % (layout, model, at, "\n    ".join(said)))
            elif said:
                noted += 1
                print("  ok   %s %s %s:\n    %s" % (layout, model, at, "\n    ".join(said)))
            elif verbose:
                print("  ok   %s %s %s" % (layout, model, at))
        print("%s, model %s: %d of %d states checked (%d calls), %d failed, %d with a file "
              "left behind" % (LAYOUTS[layout][0], model, len(chosen), len(states), len(calls),
                               len(failures), noted))
        return failures
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--marune", required=True)
    p.add_argument("--examples", default=os.path.join(os.path.dirname(__file__), "..",
                                                      "examples"))
    p.add_argument("--layout", action="append", choices=sorted(LAYOUTS))
    p.add_argument("--model", action="append", choices=["lost", "names-kept", "kill"])
    p.add_argument("--sample", type=int, default=0, help="states checked per layout and model")
    p.add_argument("--seed", type=int, default=int(os.environ.get("POWER_LOSS_SEED", "1")))
    p.add_argument("--keep", metavar="DIR", help="keep each failing state in DIR")
    p.add_argument("--strict", action="store_true",
                   help="a staged file left behind fails the state too")
    p.add_argument("-v", "--verbose", action="store_true")
    a = p.parse_args()
    if not shutil.which("strace"):
        print("strace is not installed", file=sys.stderr)
        return 77
    marune = os.path.realpath(a.marune)
    failed = 0
    for layout in a.layout or sorted(LAYOUTS):
        for model in a.model or ["lost", "names-kept"]:
            f = sweep(marune, layout, model, os.path.realpath(a.examples), a.sample, a.seed,
                      a.verbose, a.keep and os.path.realpath(a.keep), a.strict)
            if f is None:
                return 77
            failed += len(f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
