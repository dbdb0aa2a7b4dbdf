"""Writes the coverage page whole from a gcovr run: when and where it ran,
the test run's result, lines and branches per file, and the lines no test
reached.

Usage: coverage_page.py PAGE --summary SUMMARY.json --details DETAILS.json
                        --tests CTEST.log --wine VERSION
"""
import argparse
import json
import os
import platform
import re
import time

HOW = '''
## How it works

- `QARNITH_COVERAGE` (off by default, so a normal build is unchanged) compiles the sources
  of `qarnith_core` (library/; the headers of lists/ and kit/include/ come in through
  them) and of `qarnith.dll` with `--coverage -fprofile-update=atomic`, and links the gcov
  run-time into the DLL
  and into every test program that links the core. The same objects go into the DLL and
  into the core-linked programs, so their counts add up in one `.gcda` per source.
- The build normally maps the source and build directories to `.` and `build` in the
  debugging information; the coverage build maps them back to themselves, so the `.gcno`
  files name real sources and the `.gcda` paths are absolute Unix paths.
- Under Wine, a path such as `/work/main/build-cov/library/...gcda` is read as a path on
  the current drive; the tests run inside the build tree, on `Z:`, which Wine maps to `/`.
  So every program writes its counts beside the object files and `GCOV_PREFIX` is not
  needed. The script checks that `.gcda` files appeared and stops with a message if not.
- Parallel test processes merge into the same `.gcda` files; the gcov run-time locks each
  file while it merges. Inside one process the threaded tests run the same code at once,
  so the counters are updated atomically: with plain increments counts are lost, and gcov
  then derives negative ones that `gcovr` refuses to read.
- `gcovr` reads the counts with `i686-w64-mingw32-gcov`, keeps only library/, lists/ and
  kit/include/, and leaves out branches the compiler adds for exceptions and
  unreachable code.

'''


def percent(covered, total):
    return "--" if total == 0 else "%d%%" % int(100.0 * covered / total)


def spans(numbers):
    """1,2,3,7 -> 1-3, 7"""
    out, start, last = [], None, None
    for n in sorted(numbers):
        if start is None:
            start = last = n
        elif n == last + 1:
            last = n
        else:
            out.append(str(start) if start == last else "%d-%d" % (start, last))
            start = last = n
    if start is not None:
        out.append(str(start) if start == last else "%d-%d" % (start, last))
    return ", ".join(out)


def processor():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def outcome(result):
    """Whether the run passed, without its counts, which change with every test added."""
    if not result:
        return "no result line in the test log"
    return "all passed" if result[-1].startswith("100% tests passed") else "some failed (see the test log)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--summary", required=True)
    parser.add_argument("--details", required=True)
    parser.add_argument("--tests", required=True)
    parser.add_argument("--wine", required=True)
    args = parser.parse_args()
    summary = json.load(open(args.summary))
    details = {f["file"]: f for f in json.load(open(args.details))["files"]}
    result = [l.strip() for l in open(args.tests) if re.search(r"tests passed|tests failed", l)]

    out = ["# Test coverage of the library's own sources", "",
           "This page is written whole by `tools/coverage.sh --publish`; do not edit it.", "",
           "| | |", "|---|---|",
           "| measured | %s |" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
           "| machine | %s, %d logical processors, load average %s |" % (
               processor(), os.cpu_count(), open("/proc/loadavg").read().split()[0]),
           "| Wine | %s |" % args.wine,
           "| tests | %s |" % outcome(result), "",
           "## Summary", "",
           "| File | Lines | Covered | Branches | Taken |", "|---|---:|---:|---:|---:|"]
    for f in sorted(summary["files"], key=lambda f: f["filename"]):
        out.append("| %s | %d | %s | %d | %s |" % (
            f["filename"], f["line_total"], percent(f["line_covered"], f["line_total"]),
            f["branch_total"], percent(f["branch_covered"], f["branch_total"])))
    out.append("| **Total** | **%d** | **%s** | **%d** | **%s** |" % (
        summary["line_total"], percent(summary["line_covered"], summary["line_total"]),
        summary["branch_total"], percent(summary["branch_covered"], summary["branch_total"])))
    out += ["", "## Lines no test reached", ""]
    missed = []
    for name in sorted(details):
        lines = [l["line_number"] for l in details[name]["lines"]
                 if l["count"] == 0 and not l.get("gcovr/noncode") and not l.get("gcovr/excluded")]
        if lines:
            missed.append("- `%s`: %s" % (name, spans(lines)))
    out += missed or ["None."]
    out += ["", "## The command", "",
            "    tools/coverage.sh [build-dir] [--publish]     # build-dir defaults to build-cov", "",
            "It installs what is missing (`tools/setup.sh`), configures a separate tree with",
            "`-DQARNITH_COVERAGE=ON -DCMAKE_BUILD_TYPE=Debug`, builds the library and the whole",
            "suite, runs the suite under Wine and writes, under `<build-dir>/coverage/`,",
            "`summary.txt` (per file, with the uncovered line numbers), `index.html` (with",
            "annotated sources), `ctest.log` (the test run) and `coverage.md` (this page);",
            "`--publish` copies the page to `docs/coverage.md`.", ""]
    out.append(HOW.strip("\n"))
    with open(args.page, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
