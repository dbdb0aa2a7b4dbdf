"""The shipped application folder <build>/ship/app: the application folder's
files, each stripped (no debug sections, a debug link to its .debug file in
<build>/symbols), and dbnames.exe runs from it.

Usage: ship_app_folder.py APP_FOLDER_LIST SHIP_APP SYMBOLS WINE_RUN OBJDUMP
"""
import os
import subprocess
import sys

listing, app, symbols, wine_run, objdump = sys.argv[1:6]
names = [n for n in open(listing).read().split("\n") if n]
failures = 0


def fail(text):
    global failures
    failures += 1
    print("FAIL: " + text)


debug_files = {f for _, _, files in os.walk(symbols) for f in files}
for name in names:
    path = os.path.join(app, name)
    if not os.path.isfile(path):
        fail("%s is not in %s" % (name, app))
        continue
    # objdump reads the long section names from the string table.
    headers = subprocess.run([objdump, "-h", path], stdout=subprocess.PIPE, text=True, check=True).stdout
    sections = [line.split()[1] for line in headers.splitlines() if line.split()[:1] and line.split()[0].isdigit()]
    debug = [s for s in sections if s.startswith(".debug")]
    before = failures
    if debug:
        fail("%s keeps debug sections %s" % (name, debug))
    if ".gnu_debuglink" not in sections or name + ".debug" not in debug_files:
        fail("%s has no debug link to %s.debug in %s" % (name, name, symbols))
    if failures == before:
        print("ok: %s stripped, %d bytes (%s)" % (name, os.path.getsize(path), " ".join(sections)))
extra = sorted(set(os.listdir(app)) - set(names))
if extra:
    fail("%s holds more than the application folder: %s" % (app, extra))
run = subprocess.run([wine_run, os.path.join(app, "dbnames.exe"), "--version"], stdout=subprocess.PIPE,
                     stderr=subprocess.STDOUT, text=True, timeout=90)
if run.returncode != 0 or "8.0." not in run.stdout:
    fail("dbnames.exe --version from %s: exit %d, %r" % (app, run.returncode, run.stdout))
else:
    print("ok: dbnames.exe --version runs from it")
sys.exit(1 if failures else 0)
