#!/usr/bin/python3
"""The fuzz targets' findings at the Windows boundary: each kept input that
a user can reach is laid out where the product meets it (a store file, a
candidate beside the program, the environment), and dbnames.exe is run
with the real qarnith.dll, morvane.dll and dbnsample.dll under Wine, as a
user runs it. Each case says what the user must see now; what they saw
before is in fuzz/findings.md.

Usage: findings_test.py --regressions DIR --work DIR --wine-run SCRIPT
                        --build DIR --app DIR

--app is the application folder (cmake/app_folder.cmake), copied whole for
each case.
"""
import argparse
import os
import shutil
import subprocess
import sys

WAIT_S = 60


def windows_path(unix_path):
    return "Z:" + unix_path.replace("/", "\\")


class Step:
    """One command: its arguments, its exit code, texts its output must
    hold and texts it must not."""

    def __init__(self, args, exit_code, holds=(), lacks=()):
        self.args, self.exit_code, self.holds, self.lacks = args, exit_code, holds, lacks


def as_store(folder, data):
    """The input is the store file."""
    path = os.path.join(folder, "dbnames.txt")
    with open(path, "wb") as f:
        f.write(data)
    return {"DBNAMES_STORE": windows_path(path)}, path


# Each kept input a user can reach: (target/file, how it is laid out, the
# commands, whether the store must be left byte for byte as it was).
CASES = [
    ("store/nul-in-name", as_store,
     [Step(["count"], 1, ["8207 StatusDbnStoreCorrupt"]),
      Step(["list"], 1, ["8207 StatusDbnStoreCorrupt"], ["mid\r\n"]),
      Step(["add", "Alz"], 1, ["8207 StatusDbnStoreCorrupt"])],
     True),
]


def run_case(args, name, layout, steps, unchanged):
    failures = []
    source = os.path.join(args.regressions, name)
    if not os.path.isfile(source):
        return ["%s: the kept input is missing" % name]
    data = open(source, "rb").read()
    folder = os.path.join(args.work, name.replace("/", "-"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    app = os.path.join(folder, "app")
    shutil.copytree(args.app, app)
    env, store = layout(folder, data)
    env = dict(os.environ, QARNITH_BUILD_DIR=args.build, WINEDEBUG="-all",
               MORVANE_LOG=windows_path(os.path.join(folder, "events.log")), **env)
    for key in ("MORVANE_PATH", "TSLY_DISP_LOAD_ERRS"):
        env.pop(key, None)
    for step in steps:
        shown = "%s: dbnames %s" % (name, " ".join(step.args))
        out_path = os.path.join(folder, "output.txt")
        with open(out_path, "wb") as out:
            try:
                code = subprocess.run([args.wine_run, os.path.join(app, "dbnames.exe")] + step.args, cwd=app,
                                      env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                      timeout=WAIT_S).returncode
            except subprocess.TimeoutExpired:
                failures.append("%s: still running after %d s" % (shown, WAIT_S))
                continue
        text = open(out_path, "rb").read().decode("latin-1")
        if code != step.exit_code:
            failures.append("%s: exit code %d, not %d; output:\n%s" % (shown, code, step.exit_code, text))
        failures += ["%s: no \"%s\" in the output:\n%s" % (shown, h, text) for h in step.holds if h not in text]
        failures += ["%s: \"%s\" in the output:\n%s" % (shown, l, text) for l in step.lacks if l in text]
    if unchanged and open(store, "rb").read() != data:
        failures.append("%s: the store file was changed" % name)
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--regressions", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--wine-run", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--app", required=True)
    args = ap.parse_args()
    failures = []
    for case in CASES:
        found = run_case(args, *case)
        print("%s: %s" % (case[0], "FAILED" if found else "ok"), flush=True)
        failures += found
    for f in failures:
        print("FAIL: " + f)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
