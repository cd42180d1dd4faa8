#!/usr/bin/env python3
"""The evaluator's update against muparser, per expression of bench_expr.

usage: bench/expr_ratio.py BENCH_EXPR [RUNS] [REPETITIONS]

Runs BM_EvaluatorUpdate and BM_MuParserRun RUNS times (default 3), each time with REPETITIONS
(default 10) repetitions in random interleaving, so that a change of the machine's load falls on
both sides alike. Prints, per reader count, the ratio of the update's time per expression to
muparser's time per evaluation for each expression (medians over all repetitions), their geometric
mean and their maximum. Build bench_expr in a Release tree and note the load (uptime) beside the
figures: on a shared machine, compare two binaries run alternately rather than across hours.
"""
import collections
import json
import math
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    times = collections.defaultdict(list)
    for _ in range(runs):
        out = subprocess.run([binary, '--benchmark_filter=BM_EvaluatorUpdate|BM_MuParserRun',
                              f'--benchmark_repetitions={reps}', '--benchmark_enable_random_interleaving=true',
                              '--benchmark_min_time=0.05', '--benchmark_format=json'],
                             check=True, capture_output=True, text=True).stdout
        for b in json.loads(out)['benchmarks']:
            if b.get('run_type') == 'aggregate':
                continue
            name = b.get('run_name', b['name'])
            times[name].append(b['per_expr'] * 1e9 if name.startswith('BM_EvaluatorUpdate') else b['cpu_time'])
    median = {name: statistics.median(t) for name, t in times.items()}
    count = sum(1 for name in median if name.startswith('BM_MuParserRun/'))
    for readers in (1, 16):
        ratios = [median[f'BM_EvaluatorUpdate/{i}/{readers}'] / median[f'BM_MuParserRun/{i}'] for i in range(count)]
        geomean = math.exp(sum(map(math.log, ratios)) / len(ratios))
        print(f'{readers:2} readers: geomean {geomean:.2f} max {max(ratios):.2f}  per expression: ' +
              ' '.join(f'{r:.2f}' for r in ratios))


if __name__ == '__main__':
    main()
