#!/usr/bin/env python3
"""Runs benchmark programs, pairs each Lumora row with its peer rows and writes the table.

    bench/table.py [--cpus 4-7] [--repetitions 5] [--min-time 0.05] [--json FILE]
                   [--readme bench/README.md [--section 'one core']] build/release/bench_* ...
    bench/table.py --audit build/release/bench_*

With --audit nothing is timed: the programs list their rows, and the peer rows that have no
Lumora row under the pairing rule, or (timed in this process) no warmed twin, are listed.

Only the paired rows run (--all or --filter for others).  Each program runs pinned to the given
cores with Google Benchmark's JSON output, its repetitions interleaved at random so that a row and
its peer alternate in one process; a row's figure is the minimum real time of its repetitions.
The peers run as child programs run in a second pass with --process-repetitions (each repeats
its child itself).  The pairing rule is in bench/README.md.  Without --readme the table goes to
standard output; --from-json writes it from the figures a --json run kept.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

PEERS = ("opencv", "vips", "turbojpeg", "libpng", "magick", "numpy", "python", "cairo")
# Peers timed as a child program (its start and its file input and output included, or a python
# script timing the call inside it: numpy, or `python` for python3-opencv): their output is never
# ours to keep, so they have no warmed form.
PROCESS_PEERS = ("vips", "magick", "numpy", "python")
# A peer row with one of these words in its name is listed beside the rows and never paired: a
# helper measurement (`copy_only` or `floor`, what the peer's copy alone costs; `start`, a
# program's bare start; `probe`, an overhead or one step measured alone) or `alt`, a reference
# of related but not the same work (another kernel or method), kept for scale.
HELPER_WORDS = ("copy_only", "floor", "start", "probe", "alt")
HELPER = re.compile(r"(^|[_/])(%s)(?=[_/]|$)" % "|".join(HELPER_WORDS))
BEGIN = "<!-- speed table%s: begin -->"
END = "<!-- speed table%s: end -->"
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
NOISE = re.compile(r"^(real_time|manual_time|iterations:\d+|repeats:\d+|min_time:.*|threads:\d+)$")


def run_name(name):
    """The benchmark's name without the suffixes the library adds for its own options."""
    return "/".join(part for part in name.split("/") if not NOISE.match(part))


def split_peer(name):
    """(peer, form, Lumora row name) for a peer row, else None.

    The function name of a peer row is the Lumora row's with the peer's word inserted and an
    optional _fresh or _warm at the end (none is fresh); the rest of the path is the same."""
    function, _, rest = name.partition("/")
    words = function.split("_")
    form = "fresh"
    if words[-1] in ("fresh", "warm"):
        form = words.pop()
    for i, word in enumerate(words):
        if word in PEERS:
            lumora = "_".join(words[:i] + words[i + 1:])
            return word, form, lumora + ("/" + rest if rest else "")
    return None


def is_helper(name):
    return bool(HELPER.search(name))


def listed(program):
    out = subprocess.run([program, "--benchmark_list_tests"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def stems_of(lumora):
    """The Lumora rows and, for those with a thread argument, the row without it."""
    return lumora | {n.rsplit("/", 1)[0] for n in lumora if re.search(r"/[01]$", n)}


def paired_filters(names):
    """Filters that run only the Lumora rows that have a peer and those peers: the rows timed in
    this process, and the peers timed as child programs (each already runs its child several
    times)."""
    runs = {n: run_name(n) for n in names}
    lumora = {r for r in runs.values() if not split_peer(r)}
    stems = stems_of(lumora)
    keep, targets = set(), set()
    for r in runs.values():
        split = split_peer(r)
        if split and not is_helper(r) and split[2] in stems:
            keep.add(r)
            targets.add(split[2])
    keep |= {r for r in lumora if r in targets or r.rsplit("/", 1)[0] in targets}
    def pattern(chosen):
        return "^(%s)$" % "|".join(re.escape(n) for n in sorted(chosen)) if chosen else None

    def is_process(r):
        split = split_peer(r)
        return bool(split) and split[0] in PROCESS_PEERS

    chosen = [n for n, r in runs.items() if r in keep]
    return pattern([n for n in chosen if not is_process(runs[n])]), pattern([n for n in chosen if is_process(runs[n])])


def run_program(program, cpus, repetitions, filter_regex, min_time):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    args = ["taskset", "-c", cpus, program, "--benchmark_out=" + path, "--benchmark_out_format=json",
            "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true",
            "--benchmark_report_aggregates_only=false"]
    if min_time:
        args.append("--benchmark_min_time=%s" % min_time)
    if filter_regex:
        args.append("--benchmark_filter=" + filter_regex)
    load_before = os.getloadavg()[0]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    load_after = os.getloadavg()[0]
    with open(path) as f:
        text = f.read()
    os.unlink(path)
    # A filter that matches no row leaves the output empty (the program says so and succeeds).
    if not text.strip():
        return None, max(load_before, load_after)
    data = json.loads(text)
    best = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = run_name(b.get("run_name", b["name"]))
        ms = b["real_time"] * UNIT_MS[b.get("time_unit", "ns")]
        best[name] = min(ms, best.get(name, ms))
    return best, max(load_before, load_after)


def thread_label(name, cores):
    """A last argument of 1 runs the row on one thread, 0 (or none) on every core it is given."""
    return "1" if name.rsplit("/", 1)[-1] == "1" and "/" in name else str(cores)


def build_rows(results, cores):
    lumora, peers = {}, {}
    for program, (best, load) in results.items():
        for name, ms in best.items():
            split = split_peer(name)
            if split and is_helper(name):
                continue
            if split:
                peer, form, row = split
                peers.setdefault(row, {}).setdefault(peer, {})[form] = ms
            else:
                lumora[name] = (ms, load, os.path.basename(program))
    rows = []
    for name in sorted(lumora):
        ms, load, program = lumora[name]
        # A peer without the thread argument (one that runs on one thread only) stands beside both.
        beside_both = dict(peers.get(name.rsplit("/", 1)[0], {})) if re.search(r"/[01]$", name) else {}
        found = dict(beside_both)
        found.update(peers.get(name, {}))
        if not found:
            continue
        for peer, forms in sorted(found.items()):
            threads = thread_label(name, cores)
            # Beside our row on every core, such a peer in this process still runs one thread: the
            # row says so.  (A child program's threads are its own.)
            if peer in beside_both and peer not in peers.get(name, {}) and peer not in PROCESS_PEERS \
                    and threads != "1":
                threads += " (peer 1)"
            fresh, warm = forms.get("fresh"), forms.get("warm")
            equal = warm if warm is not None else fresh
            ratio = equal / ms if equal and ms > 0 else None
            rows.append({"program": program, "kernel": name, "lumora": ms, "peer": peer, "fresh": fresh,
                         "warm": warm, "ratio": ratio, "equal_is_warm": warm is not None,
                         "process": peer in PROCESS_PEERS,
                         "threads": threads, "load": load})
    return rows


def fmt(ms):
    return "-" if ms is None else ("%.1f" % ms if ms >= 10 else "%.2f" % ms)


def render(rows):
    lines = ["| program | kernel | Lumora ms | peer | peer fresh ms | peer warmed ms | ratio (equal memory) "
             "| threads | load |",
             "| --- | --- | ---: | --- | ---: | ---: | ---: | ---: | ---: |"]
    for r in rows:
        ratio = "-" if r["ratio"] is None else "%.2f" % r["ratio"]
        if r["ratio"] is not None and not r["equal_is_warm"]:
            ratio += " (process)" if r.get("process") else " (fresh)"
        if r["ratio"] is not None and r["ratio"] < 1:
            ratio = "**%s behind**" % ratio
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %.2f |" % (
            r["program"], r["kernel"], fmt(r["lumora"]), r["peer"], fmt(r["fresh"]), fmt(r["warm"]), ratio,
            r["threads"], r["load"]))
    return "\n".join(lines) + "\n"


def merge(kept, rows):
    """The table in kept with the rows measured now put in place of their old lines (the same program,
    kernel and peer), in the table's order: by kernel, then peer."""
    fresh = {(r["program"], r["kernel"], r["peer"]): line
             for r, line in zip(rows, render(rows).splitlines()[2:])}
    lines = {}
    for line in kept.strip().splitlines()[2:]:
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        lines[(cells[0], cells[1], cells[3])] = line
    lines.update(fresh)
    order = sorted(lines, key=lambda k: (k[1], k[2], k[0]))
    return "\n".join(render([]).splitlines()[:2] + [lines[k] for k in order]) + "\n"


def cores_of(cpus):
    count = 0
    for part in cpus.split(","):
        a, _, b = part.partition("-")
        count += int(b or a) - int(a) + 1
    return count


def audit(programs):
    for program in programs:
        names = {run_name(n) for n in listed(program)}
        lumora = {n for n in names if not split_peer(n)}
        stems = stems_of(lumora)
        unpaired, cold = [], []
        forms = {}
        for n in sorted(names):
            split = split_peer(n)
            if not split or is_helper(n):
                continue
            peer, form, row = split
            if peer not in PROCESS_PEERS:
                forms.setdefault((peer, row), set()).add(form)
            if row not in stems:
                unpaired.append(n)
        for (peer, row), f in sorted(forms.items()):
            if "warm" not in f and row in stems:
                cold.append("%s (%s)" % (row, peer))
        if unpaired or cold:
            print("%s:" % os.path.basename(program))
            for n in unpaired:
                print("  no Lumora row: %s" % n)
            for n in cold:
                print("  no warmed form: %s" % n)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("programs", nargs="*")
    parser.add_argument("--cpus", default="4-7")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--process-repetitions", type=int, default=1,
                        help="repetitions of the peers run as child programs (default 1)")
    parser.add_argument("--min-time", default="")
    parser.add_argument("--filter", default="", help="the rows to run (default: the paired rows only)")
    parser.add_argument("--all", action="store_true", help="run every row, not only the paired ones")
    parser.add_argument("--readme")
    parser.add_argument("--section", default="",
                        help="write between the markers of this named table (e.g. 'one core')")
    parser.add_argument("--merge", action="store_true",
                        help="keep the table's other rows: replace only the rows this run measured, add new ones")
    parser.add_argument("--json", help="also keep the minima of every row in this file")
    parser.add_argument("--audit", action="store_true", help="list unpaired and unwarmed peers; time nothing")
    parser.add_argument("--from-json", help="write the table from a file --json kept, running nothing")
    args = parser.parse_args()
    if args.audit:
        audit(args.programs)
        return
    results = {}
    if args.from_json:
        with open(args.from_json) as f:
            results = {p: (v["rows"], v["load"]) for p, v in json.load(f).items()}
    for program in [] if args.from_json else args.programs:
        if args.filter or args.all:
            runs = [(args.filter, args.repetitions)]
        else:
            inside, children = paired_filters(listed(program))
            runs = [(f, r) for f, r in ((inside, args.repetitions), (children, args.process_repetitions)) if f]
        if not runs:
            print("table: %s has no paired rows" % program, file=sys.stderr)
            continue
        print("table: running %s" % program, file=sys.stderr)
        best, load, matched = {}, 0.0, False
        for chosen, repetitions in runs:
            rows, run_load = run_program(program, args.cpus, repetitions, chosen, args.min_time)
            if rows is not None:
                matched = True
                best.update(rows)
            load = max(load, run_load)
        if not matched:
            print("table: no row of %s matches %r" % (program, args.filter), file=sys.stderr)
            continue
        results[program] = (best, load)
        # Kept after every program, so that a run cut short still gives its table (--from-json).
        if args.json:
            with open(args.json, "w") as f:
                json.dump({p: {"rows": b, "load": l} for p, (b, l) in results.items()}, f, indent=1)
    if not results:
        sys.exit("table: no row was run%s" % (": nothing matches --filter %r" % args.filter if args.filter else ""))
    rows = build_rows(results, cores_of(args.cpus))
    table = render(rows)
    if not args.readme:
        sys.stdout.write(table)
        return
    section = " " + args.section if args.section else ""
    begin, end = BEGIN % section, END % section
    with open(args.readme) as f:
        text = f.read()
    if begin not in text or end not in text:
        sys.exit("table: %s has no %s ... %s markers" % (args.readme, begin, end))
    head, rest = text.split(begin, 1)
    kept, tail = rest.split(end, 1)
    if args.merge:
        table = merge(kept, rows)
    with open(args.readme, "w") as f:
        f.write(head + begin + "\n" + table + end + tail)


if __name__ == "__main__":
    main()
