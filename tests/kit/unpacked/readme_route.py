"""Builds and runs one example of the kit exactly as the kit's README says:
the indented block that follows the README's "<!-- route: NAME -->" line
is run by bash in an empty folder, with `kit` set to the unpacked kit and
`wine` running the program under the build tree's Wine prefix. Passes when
the commands and the program succeed and the program printed the expected
text.

Usage: readme_route.py --kit KIT --route NAME --work DIR --wine WINE_RUN --expect TEXT [--expect TEXT ...]
                       [--readme FILE --source NAME]
The README read is the kit's own, KIT/README.md, unless --readme names
another; --source NAME saves the README's last fenced code block before the
marker as NAME in the folder first, as a reader copies the program shown.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys


def route_commands(readme, route):
    """The lines of the indented block after the route's marker, unindented."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    marker = "<!-- route: %s -->" % route
    if marker not in lines:
        sys.exit("FAIL: %s has no %s" % (readme, marker))
    block = []
    for line in lines[lines.index(marker) + 1:]:
        if line.startswith("    "):
            block.append(line[4:])
        elif block:
            break
        elif line.strip():
            sys.exit("FAIL: the route %s's marker is not followed by a command block" % route)
    if not block:
        sys.exit("FAIL: the route %s has no commands" % route)
    return "\n".join(block)


def source_before(readme, route):
    """The text of the last fenced code block before the route's marker."""
    text = open(readme, encoding="utf-8").read()
    blocks = re.findall(r"^```[a-z]*\n(.*?)^```$", text[:text.index("<!-- route: %s -->" % route)], re.M | re.S)
    if not blocks:
        sys.exit("FAIL: no program is shown before the route %s" % route)
    return blocks[-1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kit", required=True)
    parser.add_argument("--route", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--expect", action="append", required=True)
    parser.add_argument("--readme")
    parser.add_argument("--source")
    args = parser.parse_args()

    readme = args.readme or os.path.join(args.kit, "README.md")
    commands = route_commands(readme, args.route)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    if args.source:
        with open(os.path.join(args.work, args.source), "w") as f:
            f.write(source_before(readme, args.route))
    # Nothing from the machine's own pkg-config folders: the kit's alone.
    env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(args.kit, "lib", "pkgconfig"))
    script = "set -euo pipefail\nkit=%s\nwine() { %s \"$@\"; }\n%s\n" % (args.kit, args.wine, commands)
    print(commands)
    run = subprocess.run(["bash", "-c", script], cwd=args.work, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=240)
    print(run.stdout)
    if run.returncode != 0:
        print("FAIL: the route %s ended with exit code %d" % (args.route, run.returncode))
        return 1
    missing = [text for text in args.expect if text not in run.stdout]
    for text in missing:
        print("FAIL: the program did not print %r" % text)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
