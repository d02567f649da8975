#!/usr/bin/env python3
"""Measures two builds paired: the same benchmark command of each runs at the same time, each pinned
to cores of its own, the cores swapped each round, so that what the machine does meanwhile weighs on
both alike. Prints each round's figures and, per figure, the median of each side and of the ratios
B/A, each taken over a round and the next (cores swapped) as the geometric mean of the two.

  scripts/bench-pair.py --rounds 6 --counter cpu_ms \\
      --a "OLD/build/release/bench/script_build_bench methods.cxx --benchmark_filter=^/" \\
      --b "NEW/build/release/bench/script_build_bench methods.cxx --benchmark_filter=^/"

  scripts/bench-pair.py --rounds 6 --paced \\
      --a "build/release/bench/vst3_process_bench --paced=10 --paced-cases=ASGain --no-load-times
           --benchmark_filter=NONE --cases-dir=OLD/build/release/bench/cases --product-bundle=..." \\
      --b "build/release/bench/vst3_process_bench --paced=10 --paced-cases=ASGain --no-load-times
           --benchmark_filter=NONE"

--counter NAME reads a counter of Google Benchmark's JSON output (asked of each run); --paced reads
the paced run's table of vst3_process_bench (p99.9 and max of each case; one harness can run another
build's cases with --cases-dir and --product-bundle). Pace one case a command: the two sides load
their cases at different speeds, and a case that loads long (ASDictionary) would put one side's load
beside the other's paced blocks. Outputs are kept under --keep DIR; each round prints the machine's
load average as it ends.
"""

import argparse
import json
import math
import os
import shlex
import statistics
import subprocess
import sys
import tempfile


def paced_figures(text):
    figures = {}
    table = False
    for line in text.splitlines():
        if line.startswith("paced run:"):
            table = True
            continue
        if not table:
            continue
        fields = line.split()
        if len(fields) > 6 and fields[1].isdigit():
            figures[fields[0] + " p99.9"] = float(fields[4])
            figures[fields[0] + " max"] = float(fields[5])
    return figures


def counter_figures(path, counter):
    figures = {}
    with open(path) as file:
        for benchmark in json.load(file).get("benchmarks", []):
            if counter in benchmark:
                figures[benchmark["name"] + " " + counter] = float(benchmark[counter])
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--a", required=True, help="the command of build A (the one compared against)")
    parser.add_argument("--b", required=True, help="the command of build B")
    parser.add_argument("--rounds", type=int, default=6, help="an even number: the ratios are taken over pairs of rounds")
    parser.add_argument("--cores", nargs=2, default=["4,5", "6,7"], help="two CPU lists for taskset")
    parser.add_argument("--counter", help="a Google Benchmark counter (or real_time, cpu_time) to read")
    parser.add_argument("--paced", action="store_true", help="read the paced run's table")
    parser.add_argument("--keep", help="a folder for each run's output")
    options = parser.parse_args()
    if bool(options.counter) == options.paced:
        parser.error("say what to read: --counter NAME or --paced")
    keep = options.keep or tempfile.mkdtemp(prefix="bench-pair-")
    os.makedirs(keep, exist_ok=True)
    rounds = {"A": [], "B": []}
    for round_index in range(options.rounds):
        runs = []
        for side, command in (("A", options.a), ("B", options.b)):
            cores = options.cores[(round_index + (side == "B")) % 2]
            stem = os.path.join(keep, f"round{round_index + 1}-{side}")
            arguments = shlex.split(command)
            if options.counter:
                arguments += [f"--benchmark_out={stem}.json", "--benchmark_out_format=json"]
            output = open(stem + ".txt", "w")
            process = subprocess.Popen(["taskset", "-c", cores] + arguments, stdout=output, stderr=subprocess.STDOUT)
            runs.append((side, cores, stem, output, process))
        for side, cores, stem, output, process in runs:
            code = process.wait()
            output.close()
            if code != 0:
                sys.exit(f"bench-pair: round {round_index + 1}, {side} exited with {code}; see {stem}.txt")
            if options.counter:
                figures = counter_figures(stem + ".json", options.counter)
            else:
                with open(stem + ".txt") as file:
                    figures = paced_figures(file.read())
            rounds[side].append(figures)
            print(f"round {round_index + 1} {side} (cores {cores}, load {os.getloadavg()[0]:.1f}): " +
                  ", ".join(f"{name} {value:.2f}" for name, value in sorted(figures.items())), flush=True)
    print(f"\nmedians over {options.rounds} rounds (outputs in {keep}):")
    names = sorted(set().union(*rounds["A"]) & set().union(*rounds["B"]))
    for name in names:
        pairs = [(a[name], b[name]) for a, b in zip(rounds["A"], rounds["B"]) if name in a and name in b]
        ratios = [b / a if a > 0 else float("nan") for a, b in pairs]
        # Cores of unequal speed make the ratios alternate round by round; a round and the next,
        # whose cores are swapped, weigh each core on both sides alike.
        balanced = [math.sqrt(r * s) for r, s in zip(ratios[0::2], ratios[1::2]) if r > 0 and s > 0]
        print(f"  {name}: A {statistics.median(a for a, _ in pairs):.2f}, B {statistics.median(b for _, b in pairs):.2f}, "
              f"B/A {statistics.median(balanced) if balanced else float('nan'):.3f} over swapped pairs of rounds "
              f"(rounds: {' '.join(f'{r:.2f}' for r in ratios)})")


if __name__ == "__main__":
    main()
