#!/usr/bin/python3
"""Turns the JSON output of karvelint-bench, one file per target (x86-64,
-m32 Linux, the Windows DLL under Wine), into the README's tables, the
target verdicts and a chart.

    bench/report.py RESULTS.json [RESULTS.json ...] [--chart docs/throughput.png]
                    [--markdown docs/benchmark.md] [--check]

Every figure is the median CPU time over the run's repetitions (the mean of
the iterations when the run had no repetitions), with the copy of the text
subtracted: each timed call copies its text first, and the `copy` case times
that copy alone. Ratios are taken between cases of the same run, never
across targets. Several files of one target (several runs) are merged: each
case's figure is then the median over the runs, the verdicts are taken on
those, and a table gives each ratio's lowest and highest value over the
runs and how many runs met every target of a row. --markdown replaces what lies between the two
benchmark-results markers of that file; --check exits 1 when any target of
any file is missed.
"""

import argparse
import copy
import json
import math
import os
import re
import statistics
import sys
from collections import OrderedDict

BASELINES = OrderedDict([
    ("strtok_strtol", "strtok_r + strtol"),
    ("from_chars", "memchr + from_chars"),
])
LARGE_TEXT_VALUES = 100_000
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# What each path must reach on every large text, as multiples of
# (strtok_r + strtol, memchr + from_chars). "library" is the shipped
# library, whatever scanner it picked. A path not listed (the byte loop, a
# new scanner) has no such target but must still reach the byte loop.
SPEEDUP_TARGETS = {
    "library": (10, 4),
    "avx512": (10, 4),
    "avx2": (10, 4),
    "sse2": (5, 2),
}
REFERENCE_SCANNER = "bytewise"
THREE_VALUE_TEXT = "4,8,15"
THREE_VALUE_BOUND = 1.3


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


def context_list(context, key):
    return [x for x in context.get(key, "").split(",") if x]


class Results:
    """One results file: one target's run; or, from merge_runs, the median
    of several runs of one target."""

    def __init__(self, path):
        self.path = path
        self.runs = [self]
        self.context, self.cases, self.repetitions = load(path)
        if not self.cases:
            sys.exit("report.py: no benchmark results in " + path)
        self.texts = []
        for name in self.cases:
            text, _, _ = split_name(name)
            if text not in self.texts:
                self.texts.append(text)
        self.scanners = context_list(self.context, "karvelint_scanners_timed")
        self.skipped = context_list(self.context, "karvelint_scanners_skipped")
        # Scanners only test variants are pinned to: timed and shown beside
        # the byte loop, but the shipped library never runs them, so they
        # have no target.
        self.pinned_only = context_list(self.context, "karvelint_scanners_pinned_only")
        self.picked = self.context.get("karvelint_library_scanner", "?")
        self.target = self.context.get("karvelint_target", os.path.basename(path))

    def paths(self):
        """The shipped library and every pinned scanner that was timed."""
        return ["library"] + self.scanners

    def path_label(self, path):
        return f"library ({self.picked})" if path == "library" else path

    def implementations(self):
        """(case name, column label) of every implementation, in table order."""
        out = [(p, self.path_label(p)) for p in self.paths()]
        out += list(BASELINES.items())
        out.append(("floor", f"floor pass ({self.context.get('karvelint_floor_path', '?')})"))
        return out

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

    def large_texts(self):
        return [t for t in self.texts if self.is_large(t)]


def merge_runs(runs):
    """One Results for several runs of one target: each case's time the
    median over the runs that have it, and its CV the median of theirs."""
    if len(runs) == 1:
        return runs[0]
    merged = copy.copy(runs[0])
    merged.runs = runs
    merged.cases = OrderedDict()
    for name, first in runs[0].cases.items():
        case = copy.copy(first)
        case.time_ns = statistics.median(r.cases[name].time_ns for r in runs if name in r.cases)
        cvs = [r.cases[name].cv for r in runs if name in r.cases and r.cases[name].cv is not None]
        case.cv = statistics.median(cvs) if cvs else None
        merged.cases[name] = case
    return merged


def group_by_target(results):
    groups = OrderedDict()
    for r in results:
        groups.setdefault(r.target, []).append(r)
    return [merge_runs(runs) for runs in groups.values()]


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


def ratio(numerator, denominator):
    if numerator is None or denominator is None:
        return None
    return numerator / denominator


def l3_size(context):
    for c in context.get("caches", []):
        if c.get("level") == 3:
            return f"{c['size'] // (1 << 20)} MiB"
    return "?"


def describe_run(r):
    c = r.context
    pinned = c.get("karvelint_allowed_cpus", "?")
    cvs = [(case.cv, name) for name, case in r.cases.items() if case.cv is not None]
    noise = ""
    if cvs:
        worst, worst_name = max(cvs)
        noise = (f"; spread between repetitions (CV): median {statistics.median(x for x, _ in cvs) * 100:.1f} %, "
                 f"largest {worst * 100:.1f} % (`{worst_name}`)")
    mhz = c.get("mhz_per_cpu")
    cpu = f"{c.get('num_cpus', '?')} CPUs" + (f" at {mhz} MHz" if mhz else "")
    if l3_size(c) != "?":
        cpu += f", L3 {l3_size(c)}"
    skipped = f"; not timed (this CPU lacks them): {', '.join(r.skipped)}" if r.skipped else ""
    return (f"Measured {c.get('date', '?')[:10]} on {c.get('karvelint_cpu_model', '?')} ({cpu}), "
            f"{c.get('karvelint_compiler', '?')}, {c.get('karvelint_build_type', '?')} build, timed by "
            f"{c.get('karvelint_harness', '?')} ({c.get('karvelint_timer', '?')}). The shipped "
            f"library picks **{r.picked}** on this CPU; pinned scanners timed: "
            f"{', '.join(r.scanners) or 'none'}{skipped}. Floor pass on "
            f"{c.get('karvelint_floor_path', '?')}. Run on {pinned} CPU(s) "
            f"({'pinned' if pinned == '1' else 'NOT pinned'}), "
            f"{f'median of {len(r.runs)} runs, each ' if len(r.runs) > 1 else ''}median of "
            f"{r.repetitions} repetition(s){noise}.")


def throughput_table(r):
    impls = r.implementations()
    head = "| text | values | " + " | ".join(label for _, label in impls) + " | copy alone |"
    rows = [head, "| --- | ---: |" + " ---: |" * (len(impls) + 1)]
    for text in r.texts:
        cells = [f"`{text}`", f"{r.values(text):,}"]
        for impl, _ in impls:
            net = r.net_ns(text, impl)
            cells.append("n/a" if net is None else
                         f"{fmt(r.bytes(text) / net)} · {fmt(net / r.values(text))}")
        copy = r.case(text, "copy")
        cells.append("n/a" if copy is None else
                     f"{fmt(r.bytes(text) / copy.time_ns)} · {fmt(copy.time_ns / r.values(text))}")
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


class Check:
    """One target: a measured ratio against a bound."""

    def __init__(self, target, path, text, what, measured, bound, at_least):
        self.target, self.path, self.text, self.what = target, path, text, what
        self.measured, self.bound, self.at_least = measured, bound, at_least
        self.passed = measured is not None and (measured >= bound if at_least else measured <= bound)

    def cell(self):
        sign = "≥" if self.at_least else "≤"
        return f"{fmt(self.measured)}× ({sign} {self.bound:g}) {'✓' if self.passed else '✗'}"

    def describe(self):
        sign = "≥" if self.at_least else "≤"
        return (f"{self.target}: `{self.text}`: {self.path} {self.what} = {fmt(self.measured)}× "
                f"(needs {sign} {self.bound:g}×)")


def speed_checks(r, path, text):
    """The checks of one path on one large text: the byte loop, then each
    baseline it has a target against (None where it has none)."""
    mine = r.net_ns(text, path)
    out = [None]
    if (path != REFERENCE_SCANNER and path not in r.pinned_only and
            REFERENCE_SCANNER in r.scanners):
        out[0] = Check(r.target, r.path_label(path), text, "× the byte loop's throughput",
                       ratio(r.net_ns(text, REFERENCE_SCANNER), mine), 1, True)
    bounds = SPEEDUP_TARGETS.get(path)
    for i, (baseline, label) in enumerate(BASELINES.items()):
        out.append(None if bounds is None else
                   Check(r.target, r.path_label(path), text, f"× {label}",
                         ratio(r.net_ns(text, baseline), mine), bounds[i], True))
    return out


def three_value_check(r, path):
    return Check(r.target, r.path_label(path), THREE_VALUE_TEXT,
                 "÷ (floor pass + one new[]/delete[])",
                 ratio(r.net_ns(THREE_VALUE_TEXT, path), r.net_ns(THREE_VALUE_TEXT, "floor_new")),
                 THREE_VALUE_BOUND, False)


def all_checks(r):
    checks = []
    for path in r.paths():
        for text in r.large_texts():
            checks += [c for c in speed_checks(r, path, text) if c is not None]
        if THREE_VALUE_TEXT in r.texts:
            checks.append(three_value_check(r, path))
    return checks


def target_table(r):
    head = ("| path | text | × byte loop | × " + " | × ".join(BASELINES.values()) +
            " | of the floor pass | verdict |")
    rows = [head, "| --- | --- |" + " ---: |" * (len(BASELINES) + 2) + " --- |"]
    for path in r.paths():
        for text in r.large_texts():
            checks = speed_checks(r, path, text)
            floor_share = ratio(r.net_ns(text, "floor"), r.net_ns(text, path))
            cells = [r.path_label(path), f"`{text}`"]
            cells += ["—" if c is None else c.cell() for c in checks]
            cells.append(f"{fmt(floor_share)}×")
            real = [c for c in checks if c is not None]
            cells.append("—" if not real else "PASS" if all(c.passed for c in real) else "FAIL")
            rows.append("| " + " | ".join(cells) + " |")
    return "\n".join(rows)


def spread_table(r):
    """Each target row's ratios as their lowest and highest over the runs."""
    head = ("| path | text | × byte loop | × " + " | × ".join(BASELINES.values()) +
            " | runs meeting every target |")
    rows = [head, "| --- | --- |" + " ---: |" * (len(BASELINES) + 1) + " ---: |"]
    for path in r.paths():
        for text in r.large_texts():
            per_run = [speed_checks(run, path, text) for run in r.runs]
            if all(c is None for c in per_run[0]):
                continue
            cells = [r.path_label(path), f"`{text}`"]
            for k, c in enumerate(per_run[0]):
                measured = [checks[k].measured for checks in per_run
                            if checks[k] is not None and checks[k].measured is not None]
                cells.append("—" if c is None or not measured else
                             f"{fmt(min(measured))}–{fmt(max(measured))}×")
            met = sum(all(c.passed for c in checks if c is not None) for checks in per_run)
            cells.append(f"{met} of {len(per_run)}")
            rows.append("| " + " | ".join(cells) + " |")
    return "\n".join(rows)


def three_value_table(r):
    rows = [f"| path | `{THREE_VALUE_TEXT}` ns/call | floor + new[]/delete[] ns/call | ratio | verdict |",
            "| --- | ---: | ---: | ---: | --- |"]
    floor_new = r.net_ns(THREE_VALUE_TEXT, "floor_new")
    for path in r.paths():
        c = three_value_check(r, path)
        rows.append(f"| {r.path_label(path)} | {fmt_ns(r.net_ns(THREE_VALUE_TEXT, path))} | "
                    f"{fmt_ns(floor_new)} | {c.cell()} | {'PASS' if c.passed else 'FAIL'} |")
    return "\n".join(rows)


def target_section(r):
    checks = all_checks(r)
    passed = sum(c.passed for c in checks)
    parts = [f"### {r.target}", "", describe_run(r), "",
             "GB/s of text · ns per value, copy subtracted:", "", throughput_table(r), ""]
    if slot_rows(r):
        parts += ["Cost per call of the shipped library as the slot count grows far past the "
                  "token count:", "", slot_table(r), ""]
    parts += [f"Targets on every large text (each scanner at least the byte loop; the speed-ups "
              f"{', '.join(f'{p} {a}× and {b}×' for p, (a, b) in SPEEDUP_TARGETS.items())}; the "
              f"share of the floor pass is reported, not checked):", "", target_table(r), ""]
    if len(r.runs) > 1:
        parts += [f"The same ratios over the {len(r.runs)} runs, lowest–highest:", "",
                  spread_table(r), ""]
    parts += [f"The three-value call on every path (at most {THREE_VALUE_BOUND}× the floor pass "
              f"plus one new[]/delete[]):", "", three_value_table(r), "",
              f"{passed} of {len(checks)} targets met on {r.target}."]
    return "\n".join(parts), checks


def draw_chart(results, path):
    try:
        import matplotlib
    except ImportError:
        sys.exit("report.py: --chart needs matplotlib (Debian: python3-matplotlib, "
                 "for /usr/bin/python3)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # One colour per implementation in every panel, whichever of them a
    # target has.
    known = ["library", "bytewise", "sse2", "avx2", "avx512", "strtok_strtol", "from_chars",
             "floor"]
    palette = plt.get_cmap("tab20").colors
    names = known + sorted({i for r in results for i, _ in r.implementations()} - set(known))
    colour = {name: palette[(2 * k) % 20 if k < 10 else (2 * k + 1) % 20]
              for k, name in enumerate(names)}

    fig, axes = plt.subplots(len(results), 2, figsize=(15, 5.2 * len(results)), squeeze=False,
                             gridspec_kw={"width_ratios": [3, 1.4]})
    for (left, right), r in zip(axes, results):
        texts = [t for t in r.texts if r.is_large(t) or r.values(t) >= 1000]
        impls = r.implementations()
        width = 0.85 / len(impls)
        for i, (impl, label) in enumerate(impls):
            speeds = []
            for text in texts:
                net = r.net_ns(text, impl)
                speeds.append(0 if net is None else r.bytes(text) / net)
            xs = [k + (i - (len(impls) - 1) / 2) * width for k in range(len(texts))]
            left.bar(xs, speeds, width, label=label, color=colour[impl])
        left.set_xticks(range(len(texts)), texts)
        left.set_yscale("log")
        low, high = left.get_ylim()
        left.set_ylim(low, high * 30)  # room for the legend above the bars
        left.set_ylabel("GB/s of text (copy subtracted, log scale)")
        left.set_title(f"{r.target}: throughput (shipped library picks {r.picked})",
                       fontsize="medium")
        left.legend(fontsize="x-small", ncol=2)
        left.grid(axis="y", which="both", alpha=0.3)

        paths = r.paths()
        calls = [r.net_ns(THREE_VALUE_TEXT, p) or 0 for p in paths]
        floor_new = r.net_ns(THREE_VALUE_TEXT, "floor_new") or 0
        right.bar(range(len(paths)), calls, 0.6, label=f"{THREE_VALUE_TEXT}, one call",
                  color=[colour[p] for p in paths])
        right.axhline(floor_new, color="black", linewidth=1, label="floor + new[]/delete[]")
        right.axhline(floor_new * THREE_VALUE_BOUND, color="red", linewidth=1, linestyle="--",
                      label=f"{THREE_VALUE_BOUND}× that")
        right.set_xticks(range(len(paths)), [r.path_label(p) for p in paths], fontsize="x-small",
                         rotation=30, ha="right")
        right.set_ylim(0, max(calls + [floor_new * THREE_VALUE_BOUND]) * 1.4)
        right.set_ylabel("ns per call (copy subtracted)")
        right.set_title(f"{r.target}: the three-value call", fontsize="medium")
        right.legend(fontsize="x-small")
        right.grid(axis="y", alpha=0.3)
    fig.tight_layout()
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    fig.savefig(path, dpi=100)


BEGIN = "<!-- benchmark-results:begin -->"
END = "<!-- benchmark-results:end -->"


def update_markdown(path, block):
    """Replaces the block between the two markers, each a line of its own:
    the page may name the markers in its prose, and those mentions must
    stay as they are."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    pattern = re.compile("^" + re.escape(BEGIN) + "$.*?^" + re.escape(END) + "$", re.S | re.M)
    found = len(pattern.findall(text))
    if found != 1:
        sys.exit(f"report.py: {path} needs exactly one block from a line {BEGIN} to a line "
                 f"{END}; it has {found}")
    with open(path, "w", encoding="utf-8") as f:
        f.write(pattern.sub(lambda _: f"{BEGIN}\n{block}\n{END}", text, count=1))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("results", nargs="+",
                    help="JSON written by karvelint-bench --benchmark_out=..., one per target")
    ap.add_argument("--chart", help="PNG file to draw the chart into")
    ap.add_argument("--markdown", help="markdown file whose benchmark-results block is rewritten")
    ap.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    args = ap.parse_args()

    results = group_by_target([Results(p) for p in args.results])
    parts, checks = [], []
    for r in results:
        section, c = target_section(r)
        parts += [section, ""]
        checks += c
    if args.chart:
        draw_chart(results, args.chart)
        if args.markdown:
            rel = os.path.relpath(args.chart, os.path.dirname(os.path.abspath(args.markdown)))
            parts += [f"![throughput chart]({rel})", ""]
    block = "\n".join(parts).rstrip()
    print(block)
    if args.markdown:
        update_markdown(args.markdown, block)
    missed = [c for c in checks if not c.passed]
    if len(results) > 1:
        print(f"\n{len(checks) - len(missed)} of {len(checks)} targets met on "
              f"{', '.join(r.target for r in results)}.")
    for c in missed:
        print("MISSED " + c.describe())
    if args.check and missed:
        sys.exit(1)


if __name__ == "__main__":
    main()
