#!/usr/bin/env python3
"""Runs benchmark programs, pairs each Lumora row with its peer rows and writes the table.

    bench/table.py [--cpus 4-7] [--repetitions 5] [--min-time 0.05] [--json FILE]
                   [--readme bench/README.md [--section 'one core']] build/release/bench_* ...
    bench/table.py --audit build/release/bench_*

With --audit nothing is timed: the programs list their rows, and the peer rows that have no
Lumora row under the pairing rule, or (timed in this process) no warmed twin, are listed.

Only the paired rows run (--all or --filter for others).  Each program runs pinned to the given
cores with Google Benchmark's JSON output, its repetitions interleaved at random so that a row and
its peer alternate in one process; a row's figure is the median real time of its repetitions, with
their spread, and its threads are measured: its CPU time (every thread of the process, or of the
child) over its real time.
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
# Peers run as a child program: their output is never ours to keep, so they have no warmed form.
PROCESS_PEERS = ("vips", "magick", "numpy", "python")
# Of those, the programs timed whole (their start and their file input and output included): a
# ratio takes away the floor the row measured beside them (the counter `floor_ms`, the same
# program's fixed costs), and without one the row has no ratio.  numpy and python scripts time
# their own call inside the child.
WHOLE_PROCESS_PEERS = ("vips", "magick")
# A peer row whose function name ends in this word does related but not the same work: it stands
# beside its row for scale, without a ratio.
UNLIKE = "unlike"
# A peer row with one of these words in its name is listed beside the rows and never paired: a
# helper measurement (`copy_only` or `floor`, what the peer's copy alone costs; `start`, a
# program's bare start; `probe`, an overhead or one step measured alone) or `alt`, a reference
# of related but not the same work (another kernel or method), kept for scale.
HELPER_WORDS = ("copy_only", "floor", "start", "probe", "alt")
HELPER = re.compile(r"(^|[_/])(%s)(?=[_/]|$)" % "|".join(HELPER_WORDS))
BEGIN = "<!-- speed table%s: begin -->"
END = "<!-- speed table%s: end -->"
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
NOISE = re.compile(r"^(real_time|manual_time|process_time|iterations:\d+|repeats:\d+|min_time:.*)$")
# The thread count of a row: a named argument only (`->ArgName("threads")`), 0 for all the cores given.
THREADS = re.compile(r"(^|/)threads:(\d+)(?=/|$)")


def run_name(name):
    """The benchmark's name without the suffixes the library adds for its own options."""
    return "/".join(part for part in name.split("/") if not NOISE.match(part))


def split_peer(name):
    """(peer, form, Lumora row name, same work) for a peer row, else None.

    The function name of a peer row is the Lumora row's with the peer's word inserted and an
    optional _unlike (other work), then _fresh or _warm at the end (none is fresh); the rest of
    the path is the same."""
    function, _, rest = name.partition("/")
    words = function.split("_")
    form = "fresh"
    if words[-1] in ("fresh", "warm"):
        form = words.pop()
    same_work = words[-1] != UNLIKE
    if not same_work:
        words.pop()
    for i, word in enumerate(words):
        if word in PEERS:
            lumora = "_".join(words[:i] + words[i + 1:])
            return word, form, lumora + ("/" + rest if rest else ""), same_work
    return None


def threads_of(name):
    """The row's named thread count, or None when it has none."""
    found = THREADS.search(name)
    return int(found.group(2)) if found else None


def without_threads(name):
    return THREADS.sub("", name)


def is_helper(name):
    return bool(HELPER.search(name))


def listed(program):
    out = subprocess.run([program, "--benchmark_list_tests"], check=True, capture_output=True, text=True)
    return out.stdout.split()


def stems_of(lumora):
    """The Lumora rows and, for those with a thread argument, the row without it."""
    return lumora | {without_threads(n) for n in lumora if threads_of(n) is not None}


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
    keep |= {r for r in lumora if r in targets or without_threads(r) in targets}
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
        return None, max(load_before, load_after), {}
    times, counters = read_repetitions(json.loads(text))
    return times, max(load_before, load_after), counters


def read_repetitions(data):
    """Each row's real times in ms, one per repetition in the order run, and its counters per
    repetition: `threads`, measured, and `floor_ms`, a whole program's fixed costs (the mean of the
    same rounds as the row's time).  A row's threads are the CPU time of a child it ran (the counter
    `cpu_ms`) over its real time, else the process's CPU time (all its threads) over its real time."""
    times, counters = {}, {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = run_name(b["run_name"] if "run_name" in b else b["name"])
        unit = UNIT_MS[b.get("time_unit", "ns")]
        ms = b["real_time"] * unit
        times.setdefault(name, []).append(ms)
        kept = counters.setdefault(name, {})
        if ms > 0:
            cpu = b["cpu_ms"] if "cpu_ms" in b else b["cpu_time"] * unit if "cpu_time" in b else None
            if cpu is not None:
                kept.setdefault("threads", []).append(cpu / ms)
        if "floor_ms" in b:
            kept.setdefault("floor_ms", []).append(b["floor_ms"])
    return times, counters


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def as_list(value):
    """A figure kept by an older run (one number) as a run of one repetition."""
    return list(value) if isinstance(value, (list, tuple)) else [value]


def measured_threads(counters, name):
    """The threads a row kept busy, the median over its repetitions; None when not measured."""
    values = counters.get(name, {}).get("threads")
    return median(as_list(values)) if values else None


def thread_cell(ours, peer):
    """Each side's measured threads, ours first: `3.8 (peer 1.0)`."""
    def cell(t):
        return "?" if t is None else "%.1f" % t
    return "%s (peer %s)" % (cell(ours), cell(peer))


def build_rows(results):
    """The table's rows: each Lumora row beside each of its peers, from the repetitions of a run.

    A row's time is the median of its repetitions and its ratio the peer's median over ours, with
    the spread of the repetitions (the peer's fastest over our slowest to the peer's slowest over
    our fastest); a whole program's repetitions have their own floor taken away first."""
    lumora, peers, counters = {}, {}, {}
    for program, result in results.items():
        best, load = result[0], result[1]
        counters.update(result[2] if len(result) > 2 else {})
        for name, ms in best.items():
            ms = as_list(ms)
            split = split_peer(name)
            if split and is_helper(name):
                continue
            if split:
                peer, form, row, same_work = split
                # A same-work peer and an other-work one of the same library stand apart.
                found = peers.setdefault(row, {}).setdefault((peer, same_work), {"forms": {}, "names": {}})
                found["forms"][form] = ms
                found["names"][form] = name
                found["same_work"] = same_work
            else:
                lumora[name] = (ms, load, os.path.basename(program))
    rows = []
    for name in sorted(lumora):
        times, load, program = lumora[name]
        ms = median(times)
        # A peer without the thread argument stands beside both rows.
        found = dict(peers.get(without_threads(name), {})) if threads_of(name) is not None else {}
        found.update(peers.get(name, {}))
        for (peer, _), seen in sorted(found.items(), reverse=True):
            forms = seen["forms"]
            peer_row = seen["names"].get("warm", seen["names"].get("fresh"))
            threads = thread_cell(measured_threads(counters, name), measured_threads(counters, peer_row))
            fresh_times, warm_times = forms.get("fresh"), forms.get("warm")
            fresh = median(fresh_times) if fresh_times else None
            warm = median(warm_times) if warm_times else None
            equal_times = warm_times if warm_times else fresh_times
            floors = as_list(counters.get(peer_row, {}).get("floor_ms", [])) if peer in WHOLE_PROCESS_PEERS else []
            floor = median(floors) if floors else None
            if not seen["same_work"]:
                how, equal_times = "other work", None
            elif peer in WHOLE_PROCESS_PEERS:
                if floor is None:
                    how, equal_times = "whole process, no floor", None
                else:
                    how = "process less %s ms floor" % fmt(floor)
                    # Each repetition less the floor of its own rounds.
                    pairs = zip(fresh_times, floors) if len(floors) == len(fresh_times) else \
                        ((t, floor) for t in fresh_times)
                    equal_times = [t - f for t, f in pairs]
                    if median(equal_times) <= 0:
                        equal_times = None
            elif warm is not None:
                how = ""
            else:
                how = "inside child" if peer in PROCESS_PEERS else "fresh"
            ratio = spread = None
            if equal_times and ms > 0 and min(times) > 0:
                ratio = median(equal_times) / ms
                spread = (max(min(equal_times), 0) / max(times), max(equal_times) / min(times))
            rows.append({"program": program, "kernel": name, "peer_row": peer_row, "lumora": ms, "peer": peer,
                         "fresh": fresh, "warm": warm, "ratio": ratio, "spread": spread, "how": how,
                         "same_work": seen["same_work"], "floor": floor, "threads": threads, "load": load})
    return rows


def fmt(ms):
    return "-" if ms is None else ("%.1f" % ms if ms >= 10 else "%.2f" % ms)


def ratio_cell(r):
    """The ratio with the spread of the repetitions; a row is behind only when its whole spread is
    below 1, and a spread that holds 1 says so."""
    if r["ratio"] is None:
        return "- (%s)" % r["how"] if r["how"] else "-"
    lo, hi = r.get("spread") or (r["ratio"], r["ratio"])
    cell = "%.2f [%.2f-%.2f]" % (r["ratio"], lo, hi) + (" (%s)" % r["how"] if r["how"] else "")
    if hi < 1:
        return "**%s behind**" % cell
    return cell + ", within spread of 1" if lo < 1 else cell


def render(rows):
    lines = ["| program | kernel | Lumora ms | peer | peer fresh ms | peer warmed ms | ratio (equal memory) "
             "| threads (CPU/wall) | load |",
             "| --- | --- | ---: | --- | ---: | ---: | ---: | ---: | ---: |"]
    for r in rows:
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %.2f |" % (
            r["program"], r["kernel"], fmt(r["lumora"]), r["peer"], fmt(r["fresh"]), fmt(r["warm"]), ratio_cell(r),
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
            peer, form, row, _ = split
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
    parser.add_argument("--json", help="also keep every row's repetitions in this file")
    parser.add_argument("--audit", action="store_true", help="list unpaired and unwarmed peers; time nothing")
    parser.add_argument("--from-json", help="write the table from a file --json kept, running nothing")
    args = parser.parse_args()
    if args.audit:
        audit(args.programs)
        return
    results = {}
    if args.from_json:
        with open(args.from_json) as f:
            results = {p: (v["rows"], v["load"], v.get("counters", {})) for p, v in json.load(f).items()}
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
        best, load, counters, matched = {}, 0.0, {}, False
        for chosen, repetitions in runs:
            rows, run_load, run_counters = run_program(program, args.cpus, repetitions, chosen, args.min_time)
            if rows is not None:
                matched = True
                best.update(rows)
                counters.update(run_counters)
            load = max(load, run_load)
        if not matched:
            print("table: no row of %s matches %r" % (program, args.filter), file=sys.stderr)
            continue
        results[program] = (best, load, counters)
        # Kept after every program, so that a run cut short still gives its table (--from-json).
        if args.json:
            with open(args.json, "w") as f:
                json.dump({p: {"rows": b, "load": l, "counters": c} for p, (b, l, c) in results.items()}, f,
                          indent=1)
    if not results:
        sys.exit("table: no row was run%s" % (": nothing matches --filter %r" % args.filter if args.filter else ""))
    rows = build_rows(results)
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
