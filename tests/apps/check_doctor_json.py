#!/usr/bin/env python3
"""dbnames doctor --json: every output kept by the doctor cases parses as one
JSON object and carries the same facts as the text report beside it."""
import json
import pathlib
import re
import sys


def facts_of_text(text):
    lines = text.splitlines()
    facts = {"folders": [], "candidates": [], "log_lines": []}
    for line in lines[:-1]:
        mark, _, fact = line.partition(" ")
        m = re.match(r"folder (.*): (searched|skipped: [a-z ]+)", fact)
        if m:
            facts["folders"].append((m.group(1), m.group(2)))
        m = re.match(r"candidate (.*?): ([a-zA-Z0-9 ]+?)( \(platform=(.*);type=(.*);version=(.*)\))?$", fact)
        if m:
            facts["candidates"].append((m.group(1), m.group(2), mark == "[ok]"))
        m = re.match(r"first call: (\w+) answered (\d+) ", fact)
        if m:
            facts["first_call"] = (m.group(1), int(m.group(2)))
        m = re.match(r"functions: .*; missing (.*) \(each answers 8005\)", fact)
        if m:
            facts["missing"] = m.group(1).split(", ")
        elif fact.startswith("functions: all 15"):
            facts["missing"] = []
        m = re.match(r"event log: (.*?), (writable|not writable)", fact)
        if m:
            facts["log"] = (m.group(1), m.group(2) == "writable")
        m = re.match(r"store: (.*?), (reachable|not reachable), (readable|not readable), (writable|not writable)", fact)
        if m:
            facts["store"] = (m.group(1), m.group(2) == "reachable", m.group(3) == "readable",
                              m.group(4) == "writable")
        if fact.startswith("event log line: "):
            facts["log_lines"].append(fact[len("event log line: "):])
        m = re.match(r"TSLY_DISP_LOAD_ERRS(=(.*?))?: ", fact)
        if m:
            facts["display"] = m.group(2) or ""
    facts["verdict"] = lines[-1][len("verdict: "):]
    return facts


def check(name, text, data, exits):
    problems = []

    def same(what, a, b):
        if a != b:
            problems.append(f"{name}: {what}: text says {a!r}, JSON says {b!r}")

    t = facts_of_text(text)
    text_exit, json_exit = (int(x) for x in exits.split())
    same("exit code", text_exit, json_exit)
    same("binds", text_exit == 0, data["binds"])
    same("verdict", t["verdict"], data["verdict"])
    same("folders", t["folders"], [(f["path"], f["verdict"]) for f in data["folders"]])
    same("candidates", t["candidates"], [(c["path"], c["verdict"], c["chosen"]) for c in data["candidates"]])
    same("first call", t["first_call"], (data["first_call"]["function"], data["first_call"]["status"]))
    # Two runs: the lines differ in their time and process only.
    def unstamped(lines):
        return [re.sub(r"^\S+ (\S+ \S+) pid=\d+: ", r"\1: ", line) for line in lines]
    same("event-log lines of the first call", unstamped(t["log_lines"]), unstamped(data["first_call"]["log"]))
    same("event log", t["log"], (data["event_log"]["path"], data["event_log"]["writable"]))
    s = data["store"]
    same("store", t["store"], (s["path"], s["reachable"], s["readable"], s["writable"]))
    same("display variable", t["display"], data["display_load_errors"]["value"])
    if "missing" in t:
        same("missing functions", t["missing"], data["component"]["missing_functions"])
    elif data["component"] is not None and data["component"]["loads"]:
        problems.append(f"{name}: JSON has a loaded component the text does not list functions for")
    for key in ("program", "library", "services", "rule"):
        if key not in data:
            problems.append(f"{name}: no {key} in the JSON")
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    texts = sorted(folder.glob("*.txt"))
    if not texts:
        print(f"no doctor outputs in {folder}")
        return 1
    problems = []
    for text_path in texts:
        name = text_path.stem
        raw = text_path.with_suffix(".json").read_text(encoding="utf-8")
        try:
            data = json.loads(raw)
        except json.JSONDecodeError as e:
            problems.append(f"{name}: the JSON does not parse: {e}")
            continue
        if not isinstance(data, dict) or raw.strip().count("\n") != 0:
            problems.append(f"{name}: not one JSON object on one line")
            continue
        problems += check(name, text_path.read_text(encoding="utf-8", errors="replace"), data,
                          text_path.with_suffix(".exit").read_text())
    for p in problems:
        print(p)
    print(f"{len(texts)} doctor outputs checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
