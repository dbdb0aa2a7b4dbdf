"""The scripts a contributor runs by hand answer --help with their usage and
refuse what they do not know, before they build, start or write anything.

Usage: script_usage.py ROOT SCRATCH
"""
import os
import shutil
import subprocess
import sys

root, scratch = sys.argv[1], sys.argv[2]
shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
fuzz_build = os.path.join(scratch, "fuzz")       # must stay unmade
bench_build = os.path.join(scratch, "bench")     # a build tree that is not one

# script and arguments, exit code, text the output holds
CASES = [
    (["tools/fuzz.sh", "--help"], 0, "tools/fuzz.sh [--build DIR] --list"),
    (["tools/fuzz.sh", "-h"], 0, "tools/fuzz.sh [--build DIR] --list"),
    (["tools/fuzz.sh", "--build", fuzz_build, "--help"], 0, "a campaign (default every target"),
    (["tools/fuzz.sh", "--build", fuzz_build, "--frob"], 2, "fuzz: unknown option --frob"),
    (["tools/fuzz.sh", "--build", fuzz_build, "--check", "soon"], 2, "--check takes a number of seconds"),
    (["tools/fuzz.sh", "--build", fuzz_build, "--list", "extra"], 2, "--list takes nothing after it"),
    (["tools/fuzz.sh", "--build"], 2, "--build needs a folder"),
    (["bench/components.sh", "--help"], 0, "bench/components.sh [build-dir]"),
    (["bench/components.sh", bench_build, "-h"], 0, "Not a test: the figures depend on the machine."),
    (["bench/components.sh", bench_build, "--frob"], 2, "unknown option --frob"),
    (["bench/components.sh", bench_build, "--runs", "many"], 2, "--runs needs a number of runs"),
]

os.makedirs(bench_build)
failures = 0
for args, code, text in CASES:
    run = subprocess.run(["bash"] + args, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         timeout=60)
    what = " ".join(args)
    if run.returncode != code or text not in run.stdout:
        failures += 1
        print("FAIL: %s: exit %d (wanted %d), output:\n%s" % (what, run.returncode, code, run.stdout))
    else:
        print("ok: %s" % what)
# Nothing was built, started or recorded: no fuzz tree, no bench scratch.
for made in (fuzz_build, os.path.join(bench_build, "bench")):
    if os.path.exists(made):
        failures += 1
        print("FAIL: %s was made" % made)
sys.exit(1 if failures else 0)
