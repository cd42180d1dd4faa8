#!/usr/bin/env python3
"""The evaluator's update against muparser, per expression of bench_expr.

usage: bench/expr_ratio.py BENCH_EXPR [BENCH_EXPR ...] [--runs N] [--repetitions N]

Runs BM_EvaluatorUpdate and BM_MuParserRun of each binary, the binaries one after the other, N times
(--runs, default 3), each time with --repetitions (default 10) repetitions in random interleaving, so
that a change of the machine's load falls on every binary and on both sides alike. Prints, per
binary and reader count, the ratio of the update's time per expression to muparser's time per
evaluation for each expression (medians over all repetitions of that binary), their geometric mean
and their maximum, and the load average before and after. Build bench_expr in Release trees; give
the binaries to compare in one call (say, the tree before a change and the tree after it): on a
shared machine only ratios measured in the same call are comparable.
"""
import argparse
import collections
import json
import math
import os
import statistics
import subprocess


def run_once(binary, reps, times):
    out = subprocess.run([binary, '--benchmark_filter=BM_EvaluatorUpdate|BM_MuParserRun',
                          f'--benchmark_repetitions={reps}', '--benchmark_enable_random_interleaving=true',
                          '--benchmark_min_time=0.05', '--benchmark_format=json'],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)['benchmarks']:
        if b.get('run_type') == 'aggregate':
            continue
        name = b.get('run_name', b['name'])
        times[name].append(b['per_expr'] * 1e9 if name.startswith('BM_EvaluatorUpdate') else b['cpu_time'])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('binaries', nargs='+', metavar='BENCH_EXPR')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--repetitions', type=int, default=10)
    args = parser.parse_args()
    times = {binary: collections.defaultdict(list) for binary in args.binaries}
    load_before = os.getloadavg()
    for _ in range(args.runs):
        for binary in args.binaries:   # alternately, so that both see the same load
            run_once(binary, args.repetitions, times[binary])
    load_after = os.getloadavg()
    print(f'load average (1, 5, 15 min) before {load_before[0]:.1f} {load_before[1]:.1f} {load_before[2]:.1f}, '
          f'after {load_after[0]:.1f} {load_after[1]:.1f} {load_after[2]:.1f}; '
          f'{args.runs} runs x {args.repetitions} repetitions, medians')
    for binary in args.binaries:
        median = {name: statistics.median(t) for name, t in times[binary].items()}
        count = sum(1 for name in median if name.startswith('BM_MuParserRun/'))
        print(binary)
        print('  muparser ns: ' + ' '.join(f'{median[f"BM_MuParserRun/{i}"]:.1f}' for i in range(count)))
        for readers in (1, 16):
            ratios = [median[f'BM_EvaluatorUpdate/{i}/{readers}'] / median[f'BM_MuParserRun/{i}']
                      for i in range(count)]
            geomean = math.exp(sum(map(math.log, ratios)) / len(ratios))
            print(f'  {readers:2} readers: geomean {geomean:.2f} max {max(ratios):.2f}  per expression: ' +
                  ' '.join(f'{r:.2f}' for r in ratios))


if __name__ == '__main__':
    main()
