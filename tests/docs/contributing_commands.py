"""Runs the contributor's guide as a reader would: every indented command
block that follows a "<!-- run -->" line, in order, in one bash session
from the root of the source tree, stopping at the first command that
fails. Passes when all succeed and the output holds each expected text.
An indented block without the mark fails the test: every command shown is
run, or is written in the text with the reason it is not.

Afterwards, whatever happened, a server the guide started is stopped and
the build tree's Wine prefix is started again for the tests that follow
(the benchmark stops it). The guide's commands name the build tree
`build`: for another build folder the test is skipped (exit 77).

Usage: contributing_commands.py --guide FILE --root DIR --build DIR --log FILE [--expect TEXT ...]
"""
import argparse
import os
import subprocess
import sys

MARK = "<!-- run -->"


def blocks(path):
    """The run blocks, and the indented blocks without the mark."""
    lines = open(path, encoding="utf-8").read().splitlines()
    run, unmarked = [], []
    i = 0
    while i < len(lines):
        if lines[i].startswith("    ") and lines[i].strip() and (i == 0 or not lines[i - 1].strip()):
            block = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                block.append(lines[i][4:])
                i += 1
            text = "\n".join(block).strip("\n")
            marked = [l for l in lines[:i - len(block)] if l.strip()][-1:] == [MARK]
            # A list item's continuation is prose, not a block.
            (run if marked else unmarked).append(text)
            continue
        i += 1
    return run, unmarked


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--guide", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--expect", action="append", default=[])
    args = parser.parse_args()

    if os.path.realpath(args.build) != os.path.realpath(os.path.join(args.root, "build")):
        print("skipped: the guide's commands name the build tree ./build, this one is %s" % args.build)
        return 77
    run, unmarked = blocks(args.guide)
    for text in unmarked:
        print("FAIL: a command block without %s:\n%s" % (MARK, text))
    if unmarked or not run:
        return 1
    script = ["set -euo pipefail", "PS4='+ [${SECONDS}s] '",
              'trap \'rc=$?; [[ -n ${odbc:-} ]] && tests/support/odbc/pg_server.sh "$odbc/pg.state" stop || true; '
              'export QARNITH_BUILD_DIR=%s; source tools/wine-env.sh && wine_prefix_up; exit $rc\' EXIT' % args.build]
    for n, text in enumerate(run, 1):
        script.append("echo '== block %d'" % n)
        script.append("set -x")
        script.append(text)
        script.append("set +x")
    os.makedirs(os.path.dirname(args.log), exist_ok=True)
    # Output to a file, never a pipe that a Wine service process could hold.
    with open(args.log, "w") as log:
        done = subprocess.run(["bash", "-c", "\n".join(script)], cwd=args.root, stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT, timeout=280)
    output = open(args.log, encoding="utf-8", errors="replace").read()
    print(output)
    if done.returncode != 0:
        print("FAIL: the guide's commands ended with exit code %d" % done.returncode)
        return 1
    missing = [t for t in args.expect if t not in output]
    for text in missing:
        print("FAIL: the output lacks %r" % text)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
