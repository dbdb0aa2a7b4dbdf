#!/usr/bin/env python3
"""One store shared by processes that do not share a lock object: rounds of
concurrent `dbnames add`, three writers on each spelling of the store's path
in one Wine prefix (its long name on C:\\ and on Z:\\, its 8.3 short name, a
symbolic link to it and a link to its folder), through a symbolic link to
a store not made yet and through its target, then from two Wine prefixes
(each with its own wineserver, so two machines as far as named objects go)
through Z:\\ paths to one file. After every round the store is a valid store
holding every acknowledged name; no add may fail; every change is one whole
line of the shared log. The link stays a link, and the temporary files of
sibling stores in the folder survive."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROUNDS = 4
PER_LANE = 3  # processes started at once on each spelling in a round
WAIT_S = 90
STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z"

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def windows_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


class Prefix:
    """A Wine prefix and the environment that reaches its programs."""

    def __init__(self, path, wine_run, build):
        self.path = path
        self.wine_run = wine_run
        self.env = dict(os.environ, WINEPREFIX=path, QARNITH_BUILD_DIR=build, WINEDEBUG="-all")

    def start(self, app, args, env, scratch):
        out = tempfile.TemporaryFile(dir=scratch)
        err = tempfile.TemporaryFile(dir=scratch)
        process = subprocess.Popen([self.wine_run, os.path.join(app, "dbnames.exe")] + args, cwd=app,
                                   env=dict(self.env, **env), stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        return process, out, err

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=False)


def finish(started):
    """Waits for each (process, out, err); returns (exit code, stderr)."""
    results = []
    for process, out, err in started:
        try:
            code = process.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            code = "timeout"
        err.seek(0)
        text = err.read().decode("latin-1")
        out.close()
        err.close()
        results.append((code, text))
    return results


def store_names(path):
    """The names of a valid store file, or None with the reason reported."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\r\n"):
        fail("store does not end with a line end: ...%r" % data[-40:])
        return None
    lines = data[:-2].split(b"\r\n")
    if lines[0] != b"# dbnames store 1" or lines[-1] != b"# end %d" % (len(lines) - 2):
        fail("store header or closing line wrong: %r ... %r (%d lines)" % (lines[0], lines[-1], len(lines)))
        return None
    names = []
    for line in lines[1:-1]:
        fields = line.split(b"\t")
        if len(fields) != 4 or fields[1] not in (b"local", b"remote"):
            fail("store line malformed: %r" % line)
            return None
        names.append(fields[0].decode())
    if len(set(n.lower() for n in names)) != len(names):
        fail("store holds a name twice")
    return names


def rounds(label, lanes, app, work, store_unix, log_unix):
    """`lanes` is a list of (prefix, store path as that lane spells it)."""
    acknowledged = set()
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch, exist_ok=True)
    for r in range(ROUNDS):
        started, names = [], []
        for k in range(PER_LANE * len(lanes)):
            prefix, store = lanes[k % len(lanes)]
            name = "%s-r%d-p%d" % (label, r, k)
            env = {"DBNAMES_STORE": store, "MORVANE_LOG": windows_path(log_unix), "MORVANE_PATH": ""}
            started.append(prefix.start(app, ["add", name, "--info", "round %d" % r], env, scratch))
            names.append(name)
        for name, (code, err) in zip(names, finish(started)):
            if code == 0:
                acknowledged.add(name)
            else:
                fail("%s: add %s answered %s: %s" % (label, name, code, err.strip()))
        stored = store_names(store_unix)
        if stored is None:
            fail("%s: store invalid after round %d" % (label, r))
            return
        missing = acknowledged - set(stored)
        if missing:
            fail("%s: acknowledged but missing after round %d: %s" % (label, r, sorted(missing)))
    line = re.compile(STAMP + r" DBNames information pid=\d+: added (\S+) \(local, host localhost\)\r$")
    logged = []
    with open(log_unix, "rb") as f:
        for raw in f.read().decode("latin-1").split("\n")[:-1]:
            m = line.match(raw)
            if m is None:
                fail("%s: torn or foreign log line: %r" % (label, raw[:120]))
            else:
                logged.append(m.group(1))
    if sorted(logged) != sorted(acknowledged):
        fail("%s: logged %d changes for %d acknowledged" % (label, len(logged), len(acknowledged)))
    print("%s: %d adds acknowledged and stored, %d log lines" % (label, len(acknowledged), len(logged)), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--short-name", required=True, help="short_name.exe")
    args = parser.parse_args()
    work = os.path.abspath(args.work)

    # One prefix, the store spelt every way that reaches it.
    main_prefix = Prefix(os.environ.get("WINEPREFIX", os.path.join(args.build, "wineprefix")), args.wine_run,
                         args.build)
    spelt = os.path.join(work, "spellings")
    shutil.rmtree(spelt, ignore_errors=True)
    os.makedirs(spelt)
    folder = "qarnith-shared-%d" % os.getpid()
    name = "a_long_store_name.txt"
    drive_c = os.path.join(main_prefix.path, "drive_c", folder)
    folder_link = drive_c + "-link"
    os.makedirs(drive_c)
    try:
        on_c = "C:\\%s\\%s" % (folder, name)
        store_unix = os.path.join(drive_c, name)
        link_unix = os.path.join(drive_c, "link.txt")
        os.symlink(name, link_unix)
        os.symlink(drive_c, folder_link)
        # Other stores' temporary files, alive while their writers work:
        # a store whose name begins with this one's, and another store.
        siblings = [name + ".~a.~00c0ffee00120001.tmp", "other.txt.~00c0ffee00120001.tmp"]
        for sibling in siblings:
            with open(os.path.join(drive_c, sibling), "wb") as f:
                f.write(b"# dbnames store 1\r\n")
        # The 8.3 short name exists once the file does.
        first = finish([main_prefix.start(args.app, ["add", "FIRST"], {"DBNAMES_STORE": on_c, "MORVANE_PATH": ""},
                                          spelt)])
        if first[0][0] != 0:
            fail("the first add answered %s: %s" % first[0])
        short = subprocess.run([args.wine_run, args.short_name, on_c], env=main_prefix.env, capture_output=True,
                               stdin=subprocess.DEVNULL, timeout=60)
        short_name = short.stdout.decode("utf-8").strip()
        if short.returncode != 0 or short_name.lower() == on_c.lower():
            fail("the store has no 8.3 short name: %r" % short_name)
        lanes = [on_c, windows_path(store_unix), short_name, "C:\\%s\\link.txt" % folder,
                 "C:\\%s-link\\%s" % (folder, name)]
        rounds("spelt", [(main_prefix, lane) for lane in lanes], args.app, spelt, store_unix,
               os.path.join(spelt, "events.log"))
        if not os.path.islink(link_unix) or os.readlink(link_unix) != name:
            fail("the link to the store was replaced")
        for sibling in siblings:
            if not os.path.exists(os.path.join(drive_c, sibling)):
                fail("a sibling store's temporary file was removed: " + sibling)
    finally:
        shutil.rmtree(drive_c, ignore_errors=True)
        if os.path.islink(folder_link):
            os.unlink(folder_link)

    # A symbolic link to a store not made yet: writers through it and through
    # its target, from the first add on, change one store where the link
    # points, and the link stays.
    dangling = os.path.join(main_prefix.path, "drive_c", folder + "-dangling")
    os.makedirs(dangling)
    try:
        target_unix = os.path.join(dangling, "target.txt")
        link_unix = os.path.join(dangling, "link.txt")
        os.symlink("target.txt", link_unix)
        lanes = ["C:\\%s-dangling\\link.txt" % folder, "C:\\%s-dangling\\target.txt" % folder]
        rounds("dangling", [(main_prefix, lane) for lane in lanes], args.app, dangling, target_unix,
               os.path.join(dangling, "events.log"))
        if not os.path.islink(link_unix) or os.readlink(link_unix) != "target.txt":
            fail("the link to the store not made yet was replaced")
    finally:
        shutil.rmtree(dangling, ignore_errors=True)

    # Two prefixes, two wineservers: nothing but the file system between them.
    shared = os.path.join(work, "machines")
    shutil.rmtree(shared, ignore_errors=True)
    os.makedirs(shared)
    machines = [Prefix(os.path.join(work, "machine-" + m, "prefix"), args.wine_run, args.build) for m in "ab"]
    try:
        # Started (and made, the first time) side by side before the rounds.
        warm = finish([m.start(args.app, ["version"], {"DBNAMES_STORE": windows_path(os.path.join(shared, "x"))},
                               shared) for m in machines])
        for code, err in warm:
            if code != 0:
                fail("a prefix did not start dbnames: %s %s" % (code, err.strip()))
        store = os.path.join(shared, "dbnames.txt")
        rounds("machines", [(m, windows_path(store)) for m in machines], args.app, shared, store,
               os.path.join(shared, "events.log"))
    finally:
        for m in machines:
            m.stop()
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
