#!/usr/bin/python3
"""Writes the fuzzing page whole: per target, the reader files it
compiles, what it checks (the target's own opening comment), its last
campaign (executions, time, rate), the coverage of the reader's own source
lines by its corpus and regression inputs, and its findings (the notes of
fuzz/findings.md, one for each file of fuzz/regressions/TARGET/).

Usage: fuzz_page.py PAGE --root ROOT --targets TARGETS.txt --campaigns DIR
                    --coverage DIR --clang VERSION
"""
import argparse
import json
import os
import platform
import re
import sys
import time

from coverage_page import spans  # 1,2,3,7 -> "1-3, 7"

RETIRED = '''
## Retired targets

- `odbc_states` (the database store's reading of a driver's SQLSTATE and native code) went:
  it classified each input over the same table rows as the reader does, by the same rule, so
  its main check restated the code and could not fail. What the classification must give is
  now a table test of records real drivers send (`tests/sample/odbc/driver_states_test.cpp`),
  run under Wine against the store library: PostgreSQL's and MariaDB's states and codes,
  SQLite's `HY000` beside PostgreSQL's, a state of four characters and a native code no row
  names.
'''

HOW = '''
## How it works

- `fuzz/CMakeLists.txt` builds one libFuzzer target per reader of outside input, for the host
  (x86-64 Linux) with clang 14 and `-g -O1 -fsanitize=fuzzer,address,undefined
  -fno-sanitize-recover=all`. Each target compiles the reader's own source file, the same
  file the Windows build compiles; the readers use fixed-width integers and `char16_t`, so
  the 64-bit host build does the arithmetic of the 32-bit DLL.
- A target checks properties, not only crashes: where a reader has a partner (a writer, a
  query, the host C library, a second reader) the target compares them, and a broken
  property aborts with the input kept, as a crash does.
- `tools/fuzz.sh --check` is the test step of `tools/test.sh`: every regression input once,
  then each target over its committed corpus for a bounded time.
- `tools/fuzz.sh [TARGET] [SECONDS]` runs a campaign and merges what adds coverage into
  `fuzz/corpus/TARGET/`; the seeds there (`seed-*`) are written by `fuzz/seeds.py` from the
  project's own messages, built DLLs, stores and rules.
- `tools/fuzz.sh --publish` builds the same targets with clang's source-based coverage
  (`-fprofile-instr-generate -fcoverage-mapping`) in a tree of its own, runs each over its
  corpus and regression inputs once, and counts the lines of the reader files with
  `llvm-cov`; then it writes this page.
- Every input that ever found a fault is kept in `fuzz/regressions/TARGET/` and noted in
  `fuzz/findings.md`; this page fails to generate when a kept input has no note, or a note
  no input.
'''


def read_targets(path):
    rows = []
    for line in open(path, encoding="utf-8"):
        parts = line.rstrip("\n").split("\t")
        if parts[0]:
            rows.append((parts[0], parts[1].split()))
    return rows


def read_record(path):
    if not os.path.isfile(path):
        return None
    record = {}
    for line in open(path, encoding="utf-8"):
        key, _, value = line.rstrip("\n").partition("=")
        record[key] = value
    return record


def opening_comment(path):
    """The // lines a target's source opens with, as one paragraph each."""
    paragraphs, current = [], []
    for line in open(path, encoding="utf-8"):
        if not line.startswith("//"):
            break
        text = line[2:].strip()
        if text:
            current.append(text)
        elif current:
            paragraphs.append(" ".join(current))
            current = []
    if current:
        paragraphs.append(" ".join(current))
    return paragraphs


SHOW_LINE = re.compile(r"^\s*(\d+)\|\s*([0-9.]+[kMGTE]?)?\|")


def uncovered_lines(path):
    """Line numbers that llvm-cov show gives a count of 0."""
    lines = []
    for text in open(path, encoding="utf-8", errors="replace"):
        m = SHOW_LINE.match(text)
        if m and m.group(2) == "0":
            lines.append(int(m.group(1)))
    return lines


def coverage(folder, target, readers, root, show=None):
    """Per reader file: (lines covered, lines, uncovered spans); None when
    the target has no coverage run. `show` names llvm-cov's line listing
    when it is not TARGET.FILE.txt."""
    path = os.path.join(folder, target + ".coverage.json")
    if not os.path.isfile(path):
        return None
    data = json.load(open(path, encoding="utf-8"))
    by_file = {os.path.relpath(f["filename"], root): f["summary"]["lines"] for f in data["data"][0]["files"]}
    result = []
    for reader in readers:
        lines = by_file.get(reader, {"covered": 0, "count": 0})
        listing = os.path.join(folder, show or "%s.%s.txt" % (target, reader.replace("/", "_")))
        missing = uncovered_lines(listing) if os.path.isfile(listing) else []
        result.append((reader, lines["covered"], lines["count"], spans(missing)))
    return result


NOTE_HEADING = re.compile(r"^## (\S+)/(\S+)\s*$")


def read_findings(path):
    """{(target, file): note text} from fuzz/findings.md."""
    notes, key, body = {}, None, []
    if not os.path.isfile(path):
        return notes
    for line in open(path, encoding="utf-8"):
        m = NOTE_HEADING.match(line)
        if m:
            if key:
                notes[key] = "".join(body).strip()
            key, body = (m.group(1), m.group(2)), []
        elif key:
            body.append(line)
    if key:
        notes[key] = "".join(body).strip()
    return notes


def kept_inputs(root, target):
    folder = os.path.join(root, "fuzz", "regressions", target)
    if not os.path.isdir(folder):
        return []
    return sorted(n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n)))


def count(path):
    return len([n for n in os.listdir(path) if os.path.isfile(os.path.join(path, n))]) if os.path.isdir(path) else 0


def percent(covered, total):
    return "--" if total == 0 else "%.1f%%" % (100.0 * covered / total)


def number(text):
    try:
        return "{:,}".format(int(text))
    except (TypeError, ValueError):
        return "--"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("page")
    ap.add_argument("--root", required=True)
    ap.add_argument("--targets", required=True)
    ap.add_argument("--campaigns", required=True)
    ap.add_argument("--coverage", required=True)
    ap.add_argument("--clang", required=True)
    a = ap.parse_args()

    targets = read_targets(a.targets)
    notes = read_findings(os.path.join(a.root, "fuzz", "findings.md"))
    errors = []
    for t, _ in targets:
        for name in kept_inputs(a.root, t):
            if (t, name) not in notes:
                errors.append("fuzz/regressions/%s/%s has no note in fuzz/findings.md" % (t, name))
    names = {t for t, _ in targets}
    for t, name in notes:
        if t in names and name not in kept_inputs(a.root, t):
            errors.append("fuzz/findings.md notes %s/%s, which fuzz/regressions/ does not hold" % (t, name))
        if t not in names:
            errors.append("fuzz/findings.md notes %s/%s, of no target" % (t, name))
    if errors:
        sys.exit("\n".join(errors))

    cpu = "unknown"
    if os.path.isfile("/proc/cpuinfo"):
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    out = []
    out.append("# Fuzzing the readers of outside input\n")
    out.append("Written whole by `tools/fuzz.sh --publish` on %s, on %s (%s, %d processors), with %s. "
               "A campaign is one libFuzzer process on one processor; its figures are those of the last campaign "
               "`tools/fuzz.sh` recorded for the target in that build tree.\n"
               % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), platform.platform(terse=True), cpu,
                  os.cpu_count() or 0, a.clang))
    out.append("| Target | Executions | Time | Per second | Corpus files | Reader lines covered | Findings |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    sections = []
    for t, readers in targets:
        rec = read_record(os.path.join(a.campaigns, t + ".txt"))
        cov = coverage(a.coverage, t, readers, a.root)
        covered = sum(c[1] for c in cov) if cov else 0
        total = sum(c[2] for c in cov) if cov else 0
        kept = kept_inputs(a.root, t)
        corpus = count(os.path.join(a.root, "fuzz", "corpus", t))
        out.append("| [%s](#%s) | %s | %s | %s | %d | %s | %d |" % (
            t, t, number(rec and rec.get("executions")), (rec["seconds"] + " s") if rec else "--",
            number(rec and rec.get("per_second")), corpus,
            ("%d of %d (%s)" % (covered, total, percent(covered, total))) if cov else "--", len(kept)))

        s = ["## %s\n" % t]
        s.append("Reader: %s. Target: `fuzz/%s_fuzz.cpp`.\n" % (", ".join("`%s`" % r for r in readers), t))
        source = os.path.join(a.root, "fuzz", t + "_fuzz.cpp")
        if os.path.isfile(source):
            s.extend(p + "\n" for p in opening_comment(source))
        if rec:
            s.append("Last campaign: %s, %s executions in %s seconds (%s a second), the corpus from %s to %s "
                     "files; %s.\n" % (rec.get("date", "?"), number(rec.get("executions")), rec.get("seconds", "?"),
                                       number(rec.get("per_second")), rec.get("corpus_before", "?"),
                                       rec.get("corpus_after", "?"),
                                       "no finding" if rec.get("status") == "0" else
                                       "stopped on a finding: `%s`" % rec.get("finding", "")))
        else:
            s.append("No campaign recorded in this build tree.\n")
        if cov:
            s.append("| Reader file | Lines covered | Lines not reached |")
            s.append("|---|---:|---|")
            for reader, c, n, missing in cov:
                s.append("| `%s` | %d of %d (%s) | %s |" % (reader, c, n, percent(c, n), missing or "none"))
            s.append("")
        if kept:
            s.append("### Findings of %s\n" % t)
            for name in kept:
                s.append("#### `fuzz/regressions/%s/%s`\n" % (t, name))
                s.append(notes[(t, name)] + "\n")
        else:
            s.append("No finding.\n")
        sections.append("\n".join(s))
    out.append("")
    shared = {}
    for t, readers in targets:
        for r in readers:
            shared.setdefault(r, []).append(t)
    shared = {r: ts for r, ts in shared.items() if len(ts) > 1}
    if shared:
        out.append("A reader file that several targets compile, with the lines they reach together:\n")
        out.append("| Reader file | Targets | Lines covered | Lines not reached |")
        out.append("|---|---|---:|---|")
        for r in sorted(shared):
            name = "all." + r.replace("/", "_")
            cov = coverage(a.coverage, name, [r], a.root, show=name + ".txt")
            if cov:
                _, c, n, missing = cov[0]
                out.append("| `%s` | %s | %d of %d (%s) | %s |" % (
                    r, ", ".join("[%s](#%s)" % (t, t) for t in shared[r]), c, n, percent(c, n), missing or "none"))
        out.append("")
    out.extend(sections)
    out.append(RETIRED)
    out.append(HOW)
    with open(a.page, "w", encoding="utf-8") as f:
        f.write("\n".join(out).rstrip() + "\n")


if __name__ == "__main__":
    main()
