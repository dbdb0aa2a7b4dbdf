"""The README's part of a dbnames session, run as it is shown: each "$ dbnames
..." line of the block after the README's "A part of the session:" is run, in
order, with a new store, and must print exactly the lines the README shows
under it (standard output and standard error together, as a terminal shows
them).

Usage: readme_session.py --readme README.md --app APP_DIR --work DIR --wine WINE_RUN
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys


def session(readme):
    """[(arguments, [expected lines])] of the README's session block."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    marker = [i for i, line in enumerate(lines) if line.rstrip().endswith("A part of the session:")]
    if not marker:
        sys.exit("FAIL: %s shows no part of a session" % readme)
    steps = []
    for line in lines[marker[0] + 1:]:
        if not line.strip():
            if steps:
                break
            continue
        if not line.startswith("    "):
            break
        text = line[4:]
        if text.startswith("$ "):
            words = shlex.split(text[2:])
            if words[0] != "dbnames":
                sys.exit("FAIL: the session runs %s, not dbnames" % words[0])
            steps.append((words[1:], []))
        elif steps:
            steps[-1][1].append(text)
    if not steps:
        sys.exit("FAIL: the README's session block holds no commands")
    return steps


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine", required=True)
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    windows = "Z:" + args.work.replace("/", "\\")
    env = dict(os.environ, DBNAMES_STORE=windows + "\\names.txt", MORVANE_LOG=windows + "\\events.log")
    for name in ("MORVANE_PATH", "MORVANE_TRACE", "TSLY_DISP_LOAD_ERRS"):
        env.pop(name, None)
    failures = 0
    for words, expected in session(args.readme):
        run = subprocess.run([args.wine, os.path.join(args.app, "dbnames.exe")] + words, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        got = run.stdout.decode("cp1252").replace("\r\n", "\n").splitlines()
        shown = "dbnames " + " ".join(words)
        if got != expected:
            failures += 1
            print("FAIL: %s printed %r, the README shows %r" % (shown, got, expected))
        else:
            print("ok: %s" % shown)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
