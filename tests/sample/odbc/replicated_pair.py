#!/usr/bin/env python3
"""A replicated pair: a primary and a synchronous streaming standby of the
test's own, named together in one connection string (libpq's host list
through pqopt, read-write sessions only). Four processes on two machines
add names of their own, one dbnames process per add, while the primary is
stopped in immediate mode and the standby promoted. Every acknowledged add
is on the promoted server, no add that answered a failure is, every add
answers within the bound, and the first add after the promotion works
without any change of setting."""
import argparse
import os
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import shared_database  # noqa: E402  the machines and their processes

PER_MACHINE = 2
ADDS = 25        # adds of each process
BOUND_S = 10     # the store's bound on each wait for the server
failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text, flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--odbc-dir", required=True)
    parser.add_argument("--pair", required=True, help="pg_pair.sh")
    args = parser.parse_args()
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    state = os.path.join(work, "pair.state")
    subprocess.run([args.pair, state, "start"], check=True, timeout=120, stdout=subprocess.DEVNULL)
    machines = []
    try:
        ports = dict(line.strip().split("=", 1) for line in open(state) if "=" in line)
        primary, standby = ports["PAIR_PRIMARY"], ports["PAIR_STANDBY"]
        connection = ("odbc:Driver={PostgreSQL Unicode};Database=names;UID=qarnith;"
                      "pqopt={host=127.0.0.1,127.0.0.1 port=%s,%s target_session_attrs=read-write}" % (primary, standby))
        env = {"ODBCSYSINI": args.odbc_dir, "ODBCINI": os.path.join(args.odbc_dir, "odbc.ini"),
               "DBNAMES_STORE": connection, "MORVANE_PATH": ""}
        for m in "ab":
            log = shared_database.shared_store.windows_path(os.path.join(work, "events-%s.log" % m))
            machines.append(shared_database.Machine(m, os.path.join(work, "machine-" + m, "prefix"), args.wine_run,
                                                    args.build, dict(env, MORVANE_LOG=log)))
        scratch = os.path.join(work, "scratch")
        os.makedirs(scratch, exist_ok=True)
        lanes = [m for m in machines for _ in range(PER_MACHINE)]
        # The tables, made on the primary and streamed to the standby.
        (code, _, err), = shared_database.finish([machines[0].start(args.app, ["add", "first"], scratch)])
        if code != 0:
            fail("the first add answered %s: %s" % (code, err))
        results = {}
        done = [0]

        def lane(i, m):
            for k in range(ADDS):
                name = "Pair%d_%d" % (i, k)
                began = time.monotonic()
                (code, status, err), = shared_database.finish(
                    [m.start(args.app, ["add", name, "--host", "%s%d" % (m.name, i)], scratch)])
                results[name] = (code, status, time.monotonic() - began, err)
                done[0] += 1

        threads = [threading.Thread(target=lane, args=(i, m)) for i, m in enumerate(lanes)]
        for t in threads:
            t.start()
        while done[0] < len(lanes) * ADDS // 3 and any(t.is_alive() for t in threads):
            time.sleep(0.1)
        failed_over = time.monotonic()
        subprocess.run([args.pair, state, "failover"], check=True, timeout=60)
        print("failover after %d adds, %.1f s" % (done[0], time.monotonic() - failed_over), flush=True)
        for t in threads:
            t.join()
        (code, _, err), = shared_database.finish([machines[1].start(args.app, ["add", "AfterPromotion"], scratch)])
        if code != 0:
            fail("the first add after the promotion answered %s: %s" % (code, err))
        rows = subprocess.run([args.pair, state, "sql", standby, "SELECT folded FROM dbnames_names"],
                              capture_output=True, text=True, timeout=60).stdout.split()
        acknowledged = [n for n, r in results.items() if r[0] == 0]
        refused = [n for n, r in results.items() if r[0] != 0]
        lost = [n for n in acknowledged if n.lower() not in rows]
        made = [n for n in refused if n.lower() in rows]
        untrue = sorted(set(r[1] for n, r in results.items() if r[0] != 0 and r[1] != 8215))
        longest = max(r[2] for r in results.values())
        print("replicated pair: %d adds, %d acknowledged, %d of them on the promoted server, %d refused (8215), "
              "%d refused but there, longest answer %.1f s" % (len(results), len(acknowledged),
                                                                len(acknowledged) - len(lost), len(refused),
                                                                len(made), longest), flush=True)
        if lost:
            fail("acknowledged adds not on the promoted server: %s" % lost)
        if made:
            fail("adds that answered a failure but were made: %s" % made)
        if untrue:
            fail("refusals other than 8215: %s" % untrue)
        if longest > 2 * BOUND_S + 5:
            fail("an add answered after %.1f s" % longest)
        if "afterpromotion" not in rows:
            fail("the add after the promotion is not on the promoted server")
    finally:
        for m in machines:
            m.stop()
        subprocess.run([args.pair, state, "stop"], timeout=60)
    if failures:
        print("%d failures" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
