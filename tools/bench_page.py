"""Writes the benchmark page whole from several runs of bench.exe: the
machine, its load and the Wine version, then each figure as the range of
its medians over the runs, and the components' figures when
bench/components.sh printed them.

Usage: bench_page.py PAGE --runs RUN_DIR... [--components FILE]
                     [--shipped DIR] [--tree ROOT --build BUILD_DIR]
                     [--quick-start LOG]
Each RUN_DIR holds bench.csv and load.txt (the 1-minute load average
before and after the run). LOG is the output of the README's two
quick-start commands timed on a fresh machine: lines "<command> passed in
<N> s", as a fresh-machine run prints them; and, for a run again on the
same machine with nothing to install or build, lines "<command> passed
again in <N> s, load <L>, <what was run>" (L: the 1-minute load average
when it started).
"""
import argparse
import csv
import os
import re
import subprocess

MEASURED = '''
## What is measured

`bench/run/` is laid out as an application folder: `bench.exe`,
`qarnith.dll`, and `benchimpl.dll`, a lean implementation component whose
fifteen functions return at once (the tests' implementation double logs
every call, which would swamp the figures). The services component comes
from a subfolder chosen with `SetDllDirectoryA`: `lean\\morvane.dll`
answers every call with success and logs nothing (the tests' double without
its log), `reference\\morvane.dll` is `components/morvane`, which finds
`benchimpl.dll` by its own file search.

1. **Limit**: `_SQLGetDatabaseNames@8` and `_DBUGetVersion@20` of
   `benchimpl.dll` called through a function pointer.
2. **Bound export**: `SQLGetDatabaseNames` (result masked to 16 bits) and
   `DBUGetVersion` (second and third argument cleared to 16 bits), called by
   their `GetProcAddress` address and through the import library.
   *Minimal forwarder*: the same three steps written in the program with
   nothing around them, to tell the steps' cost from the library's.
3. **Locking forwarder**: written in the program; enters a critical section,
   reads the target, leaves, calls.
4. **Binding**: the first call after an unbind (services component loaded,
   event log opened, component located and loaded, fifteen functions
   resolved, the call made) against the same `LoadLibraryA` and
   `GetProcAddress` calls made by hand (services component by its file name,
   its twenty functions, the component by its path, its fifteen functions,
   the call); and `SQLUnloadDBNames` followed by the next call against
   `FreeLibrary` of both and the same loads by hand. Rounds alternate
   between the two. The program checks after every unbind that neither
   component is still loaded, so every round really loads them.
5. **Throughput**: 1, 2, 4, ... threads up to the processor count, each
   calling in a loop for the length of a round; the sum of the threads'
   rates, and the scaling factor against one thread.

Each figure is the median of its rounds, with the quartiles as its spread.
The per-call rows take turns within each round, so a slow spell of the
machine falls on all of them. The program checks the result of every path
it times (masked SQL result, cleared DBU arguments) and exits with 1 when
one is wrong.

'''


def read_run(folder):
    info, rows = {}, []
    with open(os.path.join(folder, "bench.csv"), newline="") as f:
        lines = f.read().splitlines()
    for line in lines:
        if line.startswith("# "):
            key, _, value = line[2:].partition(": ")
            info[key if value else "wine"] = value or key
    for row in csv.DictReader(line for line in lines if not line.startswith("#")):
        rows.append(row)
    with open(os.path.join(folder, "load.txt")) as f:
        load = f.read().split()
    return info, rows, load


def span(values, digits):
    low, high = min(values), max(values)
    fmt = "%%.%df" % digits
    return fmt % low if fmt % low == fmt % high else (fmt + ".." + fmt) % (low, high)


def figures(runs, section):
    """(row, threads) -> list over the runs of the row's CSV fields."""
    table = {}
    order = []
    for _, rows, _ in runs:
        for row in rows:
            if row["section"] != section:
                continue
            key = (row["row"], int(row["threads"]))
            if key not in table:
                table[key] = []
                order.append(key)
            table[key].append(row)
    return [(key, table[key]) for key in order]


def limit_of(name, rows_of_run):
    function = "SQLGetDatabaseNames" if "SQLGetDatabaseNames" in name else "DBUGetVersion"
    for row in rows_of_run:
        if row["section"] == "call" and row["row"] == "direct %s (limit)" % function:
            return float(row["median"])
    return None


def measured_tree(root, build):
    """Rows naming the commit and the build that were measured."""
    def git(*args):
        return subprocess.run(["git", "-C", root] + list(args), capture_output=True, text=True).stdout.strip()
    commit = git("rev-parse", "HEAD") or "?"
    # The pages themselves are this run's output, not a change to what it measured.
    if git("status", "--porcelain", "--untracked-files=no", "--", ".", ":!docs"):
        commit += " with uncommitted changes"
    cache = {}
    cache_file = os.path.join(build, "CMakeCache.txt")
    if os.path.exists(cache_file):
        for line in open(cache_file):
            m = re.match(r"([A-Za-z_]+):[A-Z]+=(.*)", line)
            if m:
                cache[m.group(1)] = m.group(2)
    # The toolchain file names the compiler; CMake records it per version.
    compiler, version = "?", ""
    files = os.path.join(build, "CMakeFiles")
    for sub in sorted(os.listdir(files)) if os.path.isdir(files) else []:
        path = os.path.join(files, sub, "CMakeCXXCompiler.cmake")
        if os.path.exists(path):
            text = open(path).read()
            m = re.search(r'set\(CMAKE_CXX_COMPILER "([^"]*)"', text)
            compiler = m.group(1) if m else compiler
            m = re.search(r'set\(CMAKE_CXX_COMPILER_VERSION "([^"]*)"', text)
            version = m.group(1) if m else version
    return ["| commit | %s |" % commit,
            "| build | %s, %s %s |" % (cache.get("CMAKE_BUILD_TYPE", "?"), os.path.basename(compiler), version)]


def quick_start(log):
    """The fresh machine's (command, seconds) and the runs again'
    (command, seconds, load, what), for each command the log says passed."""
    fresh, again = [], []
    for line in open(log):
        m = re.search(r"(tools/\S+) passed in (\d+) s", line)
        if m:
            fresh.append((m.group(1), int(m.group(2))))
        m = re.search(r"(tools/\S+) passed again in (\d+) s, load ([\d.]+), (.+)", line)
        if m:
            again.append((m.group(1), int(m.group(2)), m.group(3), m.group(4).strip()))
    return fresh, again


# What the bind rows of bench/components.sh compare.
BIND_ROWS = ("The first-call binds are each timed three ways side by side within a round: without the "
             "locator's cache (`MORVANE_CACHE=0`), with it cold (its file removed first: the first run, which "
             "writes it) and warm (the file the cold run left). The two ratio rows pair the runs of each round: "
             "warm past 1,000 unrelated DLLs against warm past none, and cold against no cache.")


def page(runs, components, shipped, tree=(), started=((), ())):
    count = len(runs)
    first = runs[0][0]
    out = ["# The cost of a call through qarnith.dll", ""]
    out += ["This page is written whole by `tools/bench.sh --publish`; do not edit it.",
            "Each figure below is the range, over %d runs, of the run's median." % count, ""]
    out += ["## The machine", ""]
    out += ["| | |", "|---|---|"]
    out += ["| processor | %s |" % first.get("processor", "?"),
            "| logical processors | %s |" % first.get("logical processors", "?"),
            "| Wine | %s |" % first.get("wine", "?"),
            "| runs | %d, from %s to %s |" % (count, runs[0][0].get("date", "?"), runs[-1][0].get("date", "?")),
            "| load average (1 min) before the runs | %s |" % span([float(r[2][0]) for r in runs], 2),
            "| load average (1 min) after the runs | %s |" % span([float(r[2][1]) for r in runs], 2)]
    out += list(tree) + [""]
    out += ["## The quick start on a fresh machine", ""]
    fresh, again = started
    if fresh:
        out += ["The README's two commands, timed in a brand-new Debian 12 root (nothing",
                "installed beforehand, so the time includes installing the packages):", "",
                "| command | seconds |", "|---|---:|"]
        out += ["| `%s` | %d |" % row for row in fresh]
    else:
        out += ["Not timed for this page (`tools/bench.sh --quick-start LOG` takes the log of",
                "a fresh machine's run of the two commands)."]
    if again:
        out += ["", "Run again with nothing to install or build (the load is the 1-minute load",
                "average when the run started, other builds on the machine included):", "",
                "| command | seconds | load | what ran |", "|---|---:|---:|---|"]
        out += ["| `%s` | %d | %s | %s |" % row for row in again]
    out += [""]
    out += ["## Calls, one thread", "",
            "Nanoseconds per call; \"added\" is the run's median less the direct call's.", "",
            "| path | ns per call | vs direct | added ns |", "|---|---:|---:|---:|"]
    for (name, _), rows in figures(runs, "call"):
        medians = [float(r["median"]) for r in rows]
        ratios = [float(r["ratio"]) for r in rows]
        added = [m - limit_of(name, run[1]) for m, run in zip(medians, runs)]
        shown = "" if "(limit)" in name else span(added, 2)
        out.append("| %s | %s | %sx | %s |" % (name, span(medians, 2), span(ratios, 2), shown))
    out += ["", "## Binding", "", "Microseconds per operation.", "",
            "| operation | microseconds | vs by hand |", "|---|---:|---:|"]
    for (name, _), rows in figures(runs, "bind"):
        out.append("| %s | %s | %sx |" % (name, span([float(r["median"]) for r in rows], 0),
                                          span([float(r["ratio"]) for r in rows], 2)))
    out += ["", "## Throughput", "", "Million calls per second, all threads together.", "",
            "| path | threads | million calls/s | scaling |", "|---|---:|---:|---:|"]
    for (name, threads), rows in figures(runs, "throughput"):
        out.append("| %s | %d | %s | %sx |" % (name, threads, span([float(r["median"]) for r in rows], 1),
                                             span([float(r["scaling"]) for r in rows], 2)))
    out += ["", "![ns per call, binding, throughput](bench-chart.svg)", "",
            "The chart draws the last run.", ""]
    out += ["## The shipped files", "",
            "Sizes of the stripped binaries as the kit and the installer ship them",
            "(`<build-dir>/ship`); their debug information is in the symbols archive.", "",
            "| file | bytes |", "|---|---:|"]
    out += ["| `%s` | %s |" % (name, "{:,}".format(size)) for name, size in shipped] or ["| (none built) | |"]
    out += [""]
    out += ["## The reference components", ""]
    if components:
        out += ["As `bench/components.sh` printed them in the last run:", ""] + components.rstrip("\n").split("\n")
        out += ["", BIND_ROWS]
    else:
        out += ["`bench/components.sh` is not in this tree or printed nothing."]
    out += ["", "## Running it", "",
            "    tools/bench.sh [build-dir] [--publish] [--runs N] [--quick-start LOG] [bench options]", "",
            "It configures the build directory if it has not been (default `build/`),",
            "builds the `qarnith_bench` target, starts the directory's Wine prefix and runs",
            "`bench.exe` N times (default 5), each run's table, CSV and load in",
            "`<build-dir>/bench/out/run-K/`, then this page as `<build-dir>/bench/out/bench.md`",
            "and the chart of the last run. `--publish` copies both into `docs/`;",
            "`--quick-start LOG` puts on it the durations of the README's two commands from",
            "the log of a fresh machine's run of them, and of runs again with nothing to",
            "install or build. Options",
            "for the program: `--rounds N` and `--calls N` (per-call figures, default 31",
            "rounds of 1048576 calls), `--bind-rounds N` (31), `--thread-rounds N` and",
            "`--window-ms N` (9 rounds of 150 ms per thread count), `--max-threads N`",
            "(default: the processor count), `--quick` (a few rounds, for a smoke run).",
            "The test suite runs it once with `--quick` (`bench_smoke`): that checks that",
            "every timed path returns what it should, never a time.", ""]
    out.append(MEASURED.strip("\n"))
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--runs", nargs="+", required=True)
    parser.add_argument("--components")
    parser.add_argument("--shipped", help="the folder of the stripped, shipped binaries")
    parser.add_argument("--tree", help="the source tree measured")
    parser.add_argument("--build", help="the build tree measured")
    parser.add_argument("--quick-start", help="a fresh machine's log of the quick-start commands")
    args = parser.parse_args()
    tree = measured_tree(args.tree, args.build) if args.tree and args.build else []
    started = quick_start(args.quick_start) if args.quick_start else ((), ())
    shipped = []
    if args.shipped and os.path.isdir(args.shipped):
        for folder, _, files in sorted(os.walk(args.shipped)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                shipped.append((os.path.relpath(path, args.shipped), os.path.getsize(path)))
    runs = [read_run(folder) for folder in args.runs]
    components = ""
    if args.components and os.path.exists(args.components):
        components = open(args.components).read()
    with open(args.page, "w") as f:
        f.write(page(runs, components, shipped, tree, started))


if __name__ == "__main__":
    main()
