"""Builds qarnith.dll afresh in scratch trees and checks what the build time
does to the file, and that the same sources give the same bytes.

1. Tree "a", configured without SOURCE_DATE_EPOCH: the default build time.
2. Tree "second-tree", the same way: byte for byte the file of tree "a".
3. Tree "a" configured again with SOURCE_DATE_EPOCH set: the new build time
   reaches the version resource and the identification string.

Usage: scratch_builds.py --source DIR --toolchain FILE --work DIR
                         [--generator NAME] [--build-type TYPE] [--cmake PATH]
"""
import argparse
import os
import shutil
import subprocess
import sys

import pefile

sys.dont_write_bytecode = True  # no cache beside the sources
import pe_checks  # noqa: E402

# (SOURCE_DATE_EPOCH or None, file date, timestamp field)
DEFAULT_TIME = (None, 1038004549, "20021122223549Z")
GIVEN_TIME = ("1700000000", 1700000000, "20231114221320Z")


def build(args, tree, epoch):
    env = dict(os.environ)
    env.pop("SOURCE_DATE_EPOCH", None)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = epoch
    configure = [args.cmake, "-S", args.source, "-B", tree,
                 "-DCMAKE_TOOLCHAIN_FILE=" + args.toolchain, "-DQARNITH_TESTS=OFF"]
    if args.generator:
        configure += ["-G", args.generator]
    if args.build_type:
        configure += ["-DCMAKE_BUILD_TYPE=" + args.build_type]
    jobs = str(min(8, os.cpu_count() or 1))
    for command in (configure, [args.cmake, "--build", tree, "--target", "qarnith", "-j", jobs]):
        run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
        if run.returncode != 0:
            sys.stdout.write(run.stdout)
            raise SystemExit("FAIL %s exited with %d" % (" ".join(command), run.returncode))
    dll = os.path.join(tree, "bin", "qarnith.dll")
    if not os.path.isfile(dll):
        raise SystemExit("FAIL the build of %s left no %s" % (tree, dll))
    with open(dll, "rb") as f:
        return f.read()


def first_difference(one, two):
    """Where two files part, named by the section that holds the place."""
    at = next((i for i, (x, y) in enumerate(zip(one, two)) if x != y), min(len(one), len(two)))
    pe = pefile.PE(data=one)
    where = "headers"
    for s in pe.sections:
        if s.PointerToRawData <= at < s.PointerToRawData + s.SizeOfRawData:
            where = "section " + pe_checks.section_name(s)
    return "sizes %d and %d, first difference at file offset 0x%x (%s)" % (len(one), len(two), at, where)


def check_time(data, when):
    """The build time as the file shows it: file date and timestamp field."""
    _, epoch, stamp = when
    pe = pefile.PE(data=data)
    bad = ["%s: %s" % (g, p) for g in ("version", "identification")
           for p in pe_checks.GROUPS[g](data, pe, epoch)]
    date = pe_checks.file_date(data, pe)
    if date != epoch:
        bad.append("file date %r, not %d" % (date, epoch))
    wanted = b";timestamp=" + stamp.encode("ascii") + b";"
    ident = pe_checks.find_identification(data, pe, bad) or b""
    if wanted not in ident:
        bad.append("identification %r lacks %r" % (ident, wanted))
    return bad


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source", required=True)
    parser.add_argument("--toolchain", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--generator")
    parser.add_argument("--build-type")
    parser.add_argument("--cmake", default="cmake")
    args = parser.parse_args()

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    first_tree = os.path.join(args.work, "a")
    # A second tree whose path differs in length too, so that any path
    # left in the file moves what follows it.
    second_tree = os.path.join(args.work, "second-tree")

    failures = []
    first = build(args, first_tree, DEFAULT_TIME[0])
    failures += ["default build: " + p for p in check_time(first, DEFAULT_TIME)]

    second = build(args, second_tree, DEFAULT_TIME[0])
    if first != second:
        failures.append("two builds of the same sources differ: " + first_difference(first, second))

    given = build(args, first_tree, GIVEN_TIME[0])
    failures += ["SOURCE_DATE_EPOCH=%s: %s" % (GIVEN_TIME[0], p) for p in check_time(given, GIVEN_TIME)]

    for f in failures:
        print("FAIL", f)
    if not failures:
        print("ok: default build time, SOURCE_DATE_EPOCH=%s, and two identical builds" % GIVEN_TIME[0])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
