#!/usr/bin/python3
"""Turns the JSON output of karvelint-bench into the README's tables, the
target verdicts and a chart.

    bench/report.py RESULTS.json [--chart docs/throughput.png]
                    [--readme README.md] [--check]

Every figure is the median CPU time over the run's repetitions (the mean of
the iterations when the run had no repetitions), with the copy of the text
subtracted: each timed call copies its text first, and the `copy` case times
that copy alone. --readme replaces what lies between the two
benchmark-results markers of that file; --check exits 1 when a target fails.
"""

import argparse
import json
import math
import os
import re
import sys
from collections import OrderedDict

IMPLEMENTATIONS = OrderedDict([
    ("library", "library"),
    ("strtok_strtol", "strtok_r + strtol"),
    ("from_chars", "memchr + from_chars"),
    ("floor", "floor pass"),
])
LARGE_TEXT_VALUES = 100_000
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Case:
    def __init__(self, entry):
        self.time_ns = entry["cpu_time"] * UNIT_NS[entry["time_unit"]]
        self.bytes = int(entry["text_bytes"])
        self.values = int(entry["values"])
        self.slots = int(entry["slots"])
        self.cv = None


def load(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    # Interleaved repetitions come out shuffled; registration order is the
    # order of the texts and cases.
    entries = sorted(doc["benchmarks"], key=lambda e: (e.get("family_index", 0),
                                                      e.get("per_family_instance_index", 0)))
    medians = {e["run_name"]: e for e in entries
               if e.get("run_type") == "aggregate" and e.get("aggregate_name") == "median"}
    cvs = {e["run_name"]: e for e in entries
           if e.get("run_type") == "aggregate" and e.get("aggregate_name") == "cv"}
    cases = OrderedDict()
    if medians:
        for name, e in medians.items():
            cases[name] = Case(e)
            if name in cvs:
                cases[name].cv = cvs[name]["cpu_time"]
        repetitions = max(e.get("repetitions", 1) for e in medians.values())
    else:
        runs = OrderedDict()
        for e in entries:
            if e.get("run_type", "iteration") == "iteration" and "error_occurred" not in e:
                runs.setdefault(e["run_name"], []).append(e)
        for name, es in runs.items():
            c = Case(es[0])
            c.time_ns = sum(x["cpu_time"] * UNIT_NS[x["time_unit"]] for x in es) / len(es)
            cases[name] = c
        repetitions = 1
    return doc["context"], cases, repetitions


def split_name(name):
    """'int32/library' -> ('int32', 'library', None); '.../slots:N' -> N."""
    parts = name.split("/")
    slots = None
    if len(parts) == 3 and parts[2].startswith("slots:"):
        slots = int(parts[2][len("slots:"):])
    return parts[0], parts[1], slots


class Results:
    def __init__(self, cases):
        self.cases = cases
        self.texts = []
        for name in cases:
            text, _, _ = split_name(name)
            if text not in self.texts:
                self.texts.append(text)

    def case(self, text, impl, slots=None):
        name = f"{text}/{impl}" + (f"/slots:{slots}" if slots is not None else "")
        return self.cases.get(name)

    def net_ns(self, text, impl, slots=None):
        """Time of one call with the copy of its text taken away, or None."""
        c, copy = self.case(text, impl, slots), self.case(text, "copy")
        if c is None or copy is None:
            return None
        net = c.time_ns - copy.time_ns
        return net if net > 0 else None

    def values(self, text):
        return next(c.values for n, c in self.cases.items() if split_name(n)[0] == text)

    def bytes(self, text):
        return next(c.bytes for n, c in self.cases.items() if split_name(n)[0] == text)

    def is_large(self, text):
        return self.values(text) >= LARGE_TEXT_VALUES


def fmt(x, digits=3):
    if x is None or not math.isfinite(x):
        return "n/a"
    if x == 0:
        return "0"
    return f"{x:.{max(0, digits - 1 - int(math.floor(math.log10(abs(x)))))}f}"


def fmt_ns(x):
    if x is None:
        return "n/a"
    return f"{x:,.0f}" if abs(x) >= 1000 else fmt(x)


def describe_machine(context, repetitions, cases):
    pinned = context.get("karvelint_allowed_cpus", "?")
    cvs = [c.cv for c in cases.values() if c.cv is not None]
    noise = f"; largest spread between repetitions (CV) {max(cvs) * 100:.1f} %" if cvs else ""
    return (f"Measured {context.get('date', '?')[:10]} on {context.get('karvelint_cpu_model', '?')} "
            f"({context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
            f"L3 {l3_size(context)}), {context.get('karvelint_compiler', '?')}, "
            f"{context.get('karvelint_build_type', '?')} build, floor pass on "
            f"{context.get('karvelint_floor_path', '?')}; run on {pinned} CPU(s) "
            f"({'pinned' if pinned == '1' else 'NOT pinned'}), median of {repetitions} "
            f"repetition(s){noise}.")


def l3_size(context):
    for c in context.get("caches", []):
        if c.get("level") == 3:
            return f"{c['size'] // (1 << 20)} MiB"
    return "?"


def throughput_table(r):
    head = "| text | bytes | values | " + " | ".join(IMPLEMENTATIONS.values()) + " | copy alone |"
    rows = [head, "|" + " --- |" * (len(IMPLEMENTATIONS) + 4)]
    for text in r.texts:
        cells = [f"`{text}`", f"{r.bytes(text):,}", f"{r.values(text):,}"]
        for impl in IMPLEMENTATIONS:
            net = r.net_ns(text, impl)
            cells.append("n/a" if net is None else
                         f"{fmt(r.bytes(text) / net)} GB/s · {fmt(net / r.values(text))} ns")
        copy = r.case(text, "copy")
        cells.append("n/a" if copy is None else
                     f"{fmt(r.bytes(text) / copy.time_ns)} GB/s · {fmt(copy.time_ns / r.values(text))} ns")
        rows.append("| " + " | ".join(cells) + " |")
    return "\n".join(rows)


def slot_rows(r):
    """(text, slots, library ns, floor_new ns) for every text timed at more
    than one slot count."""
    rows = []
    for text in r.texts:
        counts = sorted({split_name(n)[2] for n in r.cases
                         if split_name(n)[0] == text and split_name(n)[2] is not None})
        if not counts:
            continue
        for slots in [None] + counts:
            shown = r.values(text) if slots is None else slots
            rows.append((text, shown, r.net_ns(text, "library", slots),
                         r.net_ns(text, "floor_new", slots)))
    return rows


def slot_table(r):
    rows = ["| text | slots | library ns/call | floor + new[]/delete[] ns/call | difference ns |",
            "| --- | ---: | ---: | ---: | ---: |"]
    for text, slots, lib, floor_new in slot_rows(r):
        diff = None if lib is None or floor_new is None else lib - floor_new
        rows.append(f"| `{text}` | {slots:,} | {fmt_ns(lib)} | {fmt_ns(floor_new)} | "
                    f"{fmt_ns(diff)} |")
    return "\n".join(rows)


def targets(r):
    """(description, measured ratio, bound, at_least, passed)."""
    out = []

    def speedup(text, baseline, bound, label):
        lib, base = r.net_ns(text, "library"), r.net_ns(text, baseline)
        ratio = None if lib is None or base is None else base / lib
        out.append((f"`{text}`: library ≥ {bound}× {label}", ratio, bound, True))

    for text in r.texts:
        if r.is_large(text):
            speedup(text, "strtok_strtol", 10, "strtok_r + strtol")
            speedup(text, "from_chars", 4, "memchr + from_chars")
    for text, bound in (("int32", 0.45), ("digit", 0.3)):
        if text in r.texts:
            speedup(text, "floor", bound, "the floor pass")
    if "4,8,15" in r.texts:
        lib, floor_new = r.net_ns("4,8,15", "library"), r.net_ns("4,8,15", "floor_new")
        ratio = None if lib is None or floor_new is None else lib / floor_new
        out.append(("`4,8,15`: library ≤ 1.3× (floor pass + one new[]/delete[])", ratio, 1.3, False))
    return [(d, x, b, at_least,
             x is not None and (x >= b if at_least else x <= b)) for d, x, b, at_least in out]


def target_table(results):
    rows = ["| target | measured | verdict |", "| --- | ---: | --- |"]
    for description, ratio, _, _, passed in results:
        rows.append(f"| {description} | {fmt(ratio)}× | {'PASS' if passed else 'FAIL'} |")
    return "\n".join(rows)


def draw_chart(r, path, title):
    try:
        import matplotlib
    except ImportError:
        sys.exit("report.py: --chart needs matplotlib (Debian: python3-matplotlib, "
                 "for /usr/bin/python3)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (left, right) = plt.subplots(1, 2, figsize=(13, 5.2), gridspec_kw={"width_ratios": [3, 2]})
    texts = [t for t in r.texts if r.is_large(t) or r.values(t) >= 1000]
    width = 0.8 / len(IMPLEMENTATIONS)
    for i, (impl, label) in enumerate(IMPLEMENTATIONS.items()):
        speeds = []
        for text in texts:
            net = r.net_ns(text, impl)
            speeds.append(0 if net is None else r.bytes(text) / net)
        xs = [k + (i - (len(IMPLEMENTATIONS) - 1) / 2) * width for k in range(len(texts))]
        left.bar(xs, speeds, width, label=label)
    left.set_xticks(range(len(texts)), texts)
    left.set_yscale("log")
    left.set_ylabel("GB/s of text (copy subtracted, log scale)")
    left.set_title("Throughput")
    left.legend(fontsize="small")
    left.grid(axis="y", which="both", alpha=0.3)

    rows = slot_rows(r)
    if rows:
        labels = [f"{text}\n{slots:,} slots" for text, slots, _, _ in rows]
        xs = range(len(rows))
        right.bar([x - 0.2 for x in xs], [lib or 0 for _, _, lib, _ in rows], 0.4, label="library")
        right.bar([x + 0.2 for x in xs], [fn or 0 for _, _, _, fn in rows], 0.4,
                  label="floor + new[]/delete[]")
        right.set_xticks(list(xs), labels, fontsize="x-small", rotation=30, ha="right")
        right.set_yscale("log")
        right.set_ylabel("ns per call (copy subtracted, log scale)")
        right.set_title("Cost against slot count")
        right.legend(fontsize="small")
        right.grid(axis="y", which="both", alpha=0.3)
    fig.suptitle(title, fontsize="small")
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=110)


BEGIN = "<!-- benchmark-results:begin -->"
END = "<!-- benchmark-results:end -->"


def update_readme(readme, block):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    if not pattern.search(text):
        sys.exit(f"report.py: {readme} has no {BEGIN} ... {END} block")
    with open(readme, "w", encoding="utf-8") as f:
        f.write(pattern.sub(lambda _: f"{BEGIN}\n{block}\n{END}", text, count=1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("results", help="JSON written by karvelint-bench --benchmark_out=...")
    ap.add_argument("--chart", help="PNG file to draw the chart into")
    ap.add_argument("--readme", help="markdown file whose benchmark-results block is rewritten")
    ap.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    args = ap.parse_args()

    context, cases, repetitions = load(args.results)
    if not cases:
        sys.exit("report.py: no benchmark results in " + args.results)
    r = Results(cases)
    verdicts = targets(r)
    machine = describe_machine(context, repetitions, cases)
    parts = [machine, "",
             "GB/s of text and ns per value, copy subtracted:", "", throughput_table(r), ""]
    if slot_rows(r):
        parts += ["Cost per call as the slot count grows far past the token count:", "",
                  slot_table(r), ""]
    parts += ["Targets:", "", target_table(verdicts)]
    if args.chart:
        draw_chart(r, args.chart, machine)
        if args.readme:
            rel = os.path.relpath(args.chart, os.path.dirname(os.path.abspath(args.readme)))
            parts += ["", f"![throughput chart]({rel})"]
    block = "\n".join(parts)
    print(block)
    if args.readme:
        update_readme(args.readme, block)
    passed = sum(v[-1] for v in verdicts)
    print(f"\n{passed} of {len(verdicts)} targets met.")
    if args.check and passed != len(verdicts):
        sys.exit(1)


if __name__ == "__main__":
    main()
