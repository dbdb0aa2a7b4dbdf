#!/usr/bin/env python3
"""One set of names in one PostgreSQL, changed at once by several
processes on two machines (two Wine prefixes, each with its own
wineserver): dbnames.exe adds, renames and drops the same names from every
process at the same moment. Every acknowledged change is in the table,
nothing acknowledged is lost, no name is held twice, and every refusal is a
true one: of the processes that race for a name exactly one succeeds, and
the others are told the name exists (8203) or is gone (8204). The first
round starts without the tables, so every process may be the one that
creates them, and all must end up working. The last round adds names of
each process's own, one process per add, while the server is stopped in
immediate mode twice and started again: every acknowledged add is in the
table, no add that answered a failure is, and each answers within the
bound."""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import shared_store  # noqa: E402  the Wine prefixes and their processes

PER_MACHINE = 4
NAMES = 6          # names raced for in each of the add, rename and drop rounds
CREATIONS = 4      # rounds that start without the tables
STOP_ADDS = 40     # adds of each process in the round of server stops
STOPS = 2          # immediate stops in that round
BOUND_S = 10       # the store's bound on each wait for the server
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


class Machine(shared_store.Prefix):
    """A Wine prefix with the environment of the database store."""

    def __init__(self, name, path, wine_run, build, env):
        shared_store.Prefix.__init__(self, path, wine_run, build)
        self.name = name
        self.store_env = env

    def start(self, app, args, scratch):
        return shared_store.Prefix.start(self, app, args, self.store_env, scratch)


def finish(started):
    """(exit code, status or None, stderr) of each started process."""
    results = []
    for code, text in shared_store.finish(started):
        m = re.search(r"^dbnames \S+: (\d+) ", text, re.M)
        results.append((code, int(m.group(1)) if m else None, text.strip()))
    return results


def race(label, lanes, app, scratch, args_of):
    """Starts one process per lane at once; returns [(machine, result)]."""
    started = [(m, m.start(app, args_of(m, i), scratch)) for i, m in enumerate(lanes)]
    return [(m, r) for (m, _), r in zip(started, finish([s for _, s in started]))]


class Table:
    def __init__(self, script, state):
        self.script, self.state = script, state

    def sql(self, statement):
        done = subprocess.run([self.script, self.state, "sql", "shared", statement], capture_output=True, text=True,
                              timeout=60)
        if done.returncode != 0:
            fail("psql: %s: %s" % (statement, done.stderr.strip()))
            return []
        return [line.split("|") for line in done.stdout.splitlines() if line]

    def rows(self):
        """{folded: (name, host)}, failing when a folded name is held twice."""
        rows = self.sql("SELECT folded, name, host FROM dbnames_names")
        table = {}
        for folded, name, host in rows:
            if folded in table or folded != name.lower():
                fail("name held twice or folded wrongly: %s %s" % (folded, name))
            table[folded] = (name, host)
        return table


def control(server, state, action):
    """pg_server.sh halt or resume, waited for."""
    with tempfile.TemporaryDirectory() as folder:
        done = os.path.join(folder, "done")
        subprocess.run([server, state, action, done], timeout=60, check=False)
        return open(done).read().strip() == "0" if os.path.exists(done) else False


def stop_round(lanes, app, scratch, table, server, state):
    """Each process adds names of its own, one dbnames process per add,
    while the server is stopped twice in immediate mode (a crash, as its
    clients see it) and started again."""
    results = {}

    def lane(i, m):
        for k in range(STOP_ADDS):
            name = "Stop%d_%d" % (i, k)
            began = time.monotonic()
            (code, status, err), = finish([m.start(app, ["add", name, "--host", "%s%d" % (m.name, i)], scratch)])
            results[name] = (code, status, time.monotonic() - began, err)

    threads = [threading.Thread(target=lane, args=(i, m)) for i, m in enumerate(lanes)]
    for t in threads:
        t.start()
    for _ in range(STOPS):
        time.sleep(2.5)
        if not control(server, state, "halt"):
            fail("stops: the server did not stop")
        time.sleep(1.0)
        if not control(server, state, "resume"):
            fail("stops: the server did not start again")
    for t in threads:
        t.join()
    rows = table.rows()
    acknowledged = [n for n, r in results.items() if r[0] == 0]
    refused = {n: r for n, r in results.items() if r[0] != 0}
    lost = [n for n in acknowledged if n.lower() not in rows]
    false_failures = [n for n in refused if n.lower() in rows]
    untrue = [(n, r[1]) for n, r in refused.items() if r[1] != 8215]
    longest = max(r[2] for r in results.values())
    print("stops: %d adds, %d acknowledged, %d of them found, %d refused (8215), %d refused but there, "
          "longest answer %.1f s" % (len(results), len(acknowledged), len(acknowledged) - len(lost), len(refused),
                                     len(false_failures), longest), flush=True)
    if lost:
        fail("stops: acknowledged adds lost: %s" % lost)
    if false_failures:
        fail("stops: adds that answered a failure but were made: %s" % false_failures)
    if untrue:
        fail("stops: refusals other than 8215: %s" % untrue)
    # One process's start and stop under Wine, two bounds and the look-up's.
    if longest > 3 * BOUND_S + 5:
        fail("stops: an add answered after %.1f s" % longest)
    if not refused and not acknowledged:
        fail("stops: no add ran")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--odbc-dir", required=True)
    parser.add_argument("--server", required=True, help="pg_server.sh")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    state = os.path.join(args.odbc_dir, "pg.state")
    port = re.search(r"^PG_PORT=(\d+)$", open(state).read(), re.M).group(1)
    table = Table(args.server, state)
    connection = "odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%s;Database=shared;UID=qarnith;" % port
    env = {"ODBCSYSINI": args.odbc_dir, "ODBCINI": os.path.join(args.odbc_dir, "odbc.ini"),
           "DBNAMES_STORE": connection, "MORVANE_PATH": ""}
    machines = []
    for m in "ab":
        log = shared_store.windows_path(os.path.join(work, "events-%s.log" % m))
        machines.append(Machine(m, os.path.join(work, "machine-" + m, "prefix"), args.wine_run, args.build,
                                dict(env, MORVANE_LOG=log)))
    lanes = [m for m in machines for _ in range(PER_MACHINE)]
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch, exist_ok=True)
    began = time.monotonic()
    try:
        for code, status, err in finish([m.start(args.app, ["version"], scratch) for m in machines]):
            if code != 0:
                fail("a machine did not start dbnames: %s %s" % (code, err))

        # Every process at once on a database without the tables, a few
        # times over: whichever makes them, all must go on working.
        for attempt in range(CREATIONS):
            table.sql("DROP TABLE IF EXISTS dbnames_names")
            table.sql("DROP TABLE IF EXISTS dbnames_schema")
            first = race("first", lanes, app=args.app, scratch=scratch,
                         args_of=lambda m, i: ["add", "first%d" % i, "--host", "%s%d" % (m.name, i)])
            for i, (m, (code, status, err)) in enumerate(first):
                if code != 0:
                    fail("creation %d: first add of process %d on machine %s answered %s: %s"
                         % (attempt, i, m.name, code, err))
            rows = table.rows()
            if sorted(rows) != sorted("first%d" % i for i in range(len(lanes))):
                fail("creation %d: the table holds %s" % (attempt, sorted(rows)))

        winners = {}
        for n in range(NAMES):
            name = "Raced%d" % n
            results = race("add", lanes, args.app, scratch,
                           lambda m, i: ["add", name, "--host", "%s%d" % (m.name, i)])
            won = [(i, m) for i, (m, (code, _, _)) in enumerate(results) if code == 0]
            refused = [status for _, (code, status, _) in results if code != 0]
            if len(won) != 1 or any(s != 8203 for s in refused):
                fail("add %s: %d successes, refusals %s" % (name, len(won), refused))
            rows = table.rows()
            if won and rows.get(name.lower()) != (name, "%s%d" % (won[0][1].name, won[0][0])):
                fail("add %s: the table holds %s, not the acknowledged add" % (name, rows.get(name.lower())))
            winners[name] = rows.get(name.lower(), ("", ""))[1]

        for n in range(NAMES):
            old, new = "Raced%d" % n, "Renamed%d" % n
            results = race("rename", lanes, args.app, scratch, lambda m, i: ["rename", old, new])
            won = [r for _, r in results if r[0] == 0]
            refused = [r[1] for _, r in results if r[0] != 0]
            if len(won) != 1 or any(s not in (8203, 8204) for s in refused):
                fail("rename %s: %d successes, refusals %s" % (old, len(won), refused))
            rows = table.rows()
            if old.lower() in rows or rows.get(new.lower()) != (new, winners[old]):
                fail("rename %s: the table holds %s and %s" % (old, rows.get(old.lower()), rows.get(new.lower())))

        for n in range(NAMES):
            name = "Renamed%d" % n
            results = race("drop", lanes, args.app, scratch, lambda m, i: ["drop", name])
            won = [r for _, r in results if r[0] == 0]
            refused = [r[1] for _, r in results if r[0] != 0]
            if len(won) != 1 or any(s != 8204 for s in refused):
                fail("drop %s: %d successes, refusals %s" % (name, len(won), refused))
            if name.lower() in table.rows():
                fail("drop %s: still in the table" % name)

        rows = table.rows()
        if sorted(rows) != sorted("first%d" % i for i in range(len(lanes))):
            fail("at the end the table holds %s" % sorted(rows))

        stop_round(lanes, args.app, scratch, table, args.server, state)
        if table.sql("SELECT id, version FROM dbnames_schema") != [["1", "1"]]:
            fail("the schema table holds %s" % table.sql("SELECT id, version FROM dbnames_schema"))
        races = len(lanes) * (CREATIONS + 3 * NAMES + STOP_ADDS)
        print("%d processes on 2 machines: %d runs in %.1f s" % (len(lanes), races, time.monotonic() - began),
              flush=True)
    finally:
        for m in machines:
            m.stop()
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
