#!/usr/bin/env python3
"""The figure table of docs/performance.md: every goal's benchmark run from two Release build trees.

usage: bench/perf_table.py BEFORE AFTER [--rounds N] [--only NAME ...] [--list]

BEFORE and AFTER are Release build trees (cmake -DCMAKE_BUILD_TYPE=Release, benchmarks on) of the two
commits compared. Each round runs every benchmark program once from each tree, the two trees in turn
(before first in even rounds, after first in odd ones), so that a change of the machine's load falls on
both alike; every figure is the median over the rounds (and over the repetitions of a run). The goal's
measure (growth from 1,000 to 10,000 instances, the ratio to its anchor, or a frame time) is taken of
those medians. Prints the Markdown rows of the table, then the load (/proc/loadavg) over the runs.

--only runs the named groups alone (see --list); rows whose figures are missing show "-". A program
missing from a tree, or one that fails, leaves its figures out and says so on stderr. Each program runs
under a session bus of its own (dbus-run-session) with Qt's offscreen platform and ZT_BIN_DIR set to
its tree, as docs/performance.md describes. Python 3 standard library only.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = 3600   # seconds a single benchmark program may run


class Group:
    """One benchmark program run with a filter: the figures several rows read. warm: the first
    repetition of each case is left out (it pays for memory no run has touched before)."""

    def __init__(self, program, pattern, args=(), reps=1, warm=False):
        self.program, self.pattern, self.args, self.reps, self.warm = program, pattern, list(args), reps, warm


GROUPS = {
    'layout': Group('bench_layout', r'BM_(Open|Save|Close)Layout/', reps=3),
    'editor': Group('bench_layout_editor', r'BM_(PanStep|ZoomStep|RubberBandStep|RubberBandSelectEverything|SelectAllFrame)',
                    reps=3),
    'paste': Group('bench_layout_editor', r'BM_SelectAllCopyPaste', reps=5, warm=True),
    # The first Select All + Copy + Paste of a fresh process: one iteration (a minimum time of 0).
    # (A build whose benchmark takes a fixed number of steps reports its first step as first_ms.)
    'paste_first_1000': Group('bench_layout_editor', r'BM_SelectAllCopyPaste/1000(/|$)', ['--benchmark_min_time=0']),
    'paste_first_10000': Group('bench_layout_editor', r'BM_SelectAllCopyPaste/10000(/|$)', ['--benchmark_min_time=0']),
    'window': Group('bench_shell', r'BM_OpenLayoutInTheWindow'),
    'expr': None,   # bench/expr_ratio.py on bench_expr
    'codegen': Group('bench_codegen', r'BM_GenerateCode|BM_PlainStdioSameBytes', reps=3),
    'process': Group('bench_process', r'BM_ZenthraOpensLayout/10000|BM_PureDataOpensPatch/10000'),
    'meters': Group('bench_inspectors', r'BM_MeterTick50_Bus/atomic:1/bare:[01]/direct:1'),
    'render': Group('bench_automation', r'BM_DemandRender2x2/direct:1'),
    'scan': Group('bench_xml', r'BM_ReadModuleLibrary|BM_XmllintSchema', reps=3),
    # The program's CPU per automation call at 1,000 and 10,000 instances (bench_actions prints every
    # action's growth itself). Adding 10,000 one by one takes half an hour in a tree that scanned
    # every name for each add: a group of its own.
    'actions': Group('bench_actions', r'BM_(AddModuleToLayout|CreatePresetAll|OpenSystem|OpenSystemWithPreset)/'),
    'one_by_one': Group('bench_actions', r'BM_AddModuleOneByOne/'),
    'wiring': Group('bench_wiring', r'BM_UnwireAndWire|BM_Ping', reps=3),
    'editor_wire': Group('bench_layout_editor', r'BM_UndoRedoAWire', reps=3),
    # A mouse move over the layout, hovering and drawing a wire; a rename and the removal of an instance
    # on the drawing's edge by a script.
    'moves': Group('bench_layout_editor', r'BM_(HoverMove|WireMove)/', reps=3),
    'edits': Group('bench_actions', r'BM_(SetModuleInstanceName|RemoveModuleAtTheEdge)/'),
}

UNIT_MS = {'ns': 1e-6, 'us': 1e-3, 'ms': 1.0, 's': 1e3}
# Parts of a run's name that say how it was run, not what: left out so that trees compare by case.
HOW = re.compile(r'/(iterations|repeats|min_time|real_time|manual_time)(:[^/]*)?(?=/|$)')

loads = []


def load_now():
    with open('/proc/loadavg') as f:
        return float(f.read().split()[0])


def run_group(tree, name, group):
    """{case: [ms, ...], case + '#cpu': [...]} of one run, or None when it could not run."""
    binary = os.path.join(tree, 'bench', group.program)
    if not os.access(binary, os.X_OK):
        print(f'{tree}: no {group.program}', file=sys.stderr)
        return None
    env = dict(os.environ, ZT_BIN_DIR=os.path.join(tree, 'bin'), QT_QPA_PLATFORM='offscreen')
    with tempfile.NamedTemporaryFile(suffix='.json') as out:
        command = ['dbus-run-session', '--', binary, f'--benchmark_filter={group.pattern}',
                   f'--benchmark_out={out.name}', '--benchmark_out_format=json'] + group.args
        if group.reps > 1:
            command.append(f'--benchmark_repetitions={group.reps}')
        loads.append(load_now())
        try:
            done = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            print(f'{tree}: {group.program} ({name}) ran longer than {TIMEOUT} s', file=sys.stderr)
            return None
        try:
            report = json.load(open(out.name))
        except ValueError:
            report = {'benchmarks': []}
    if done.returncode != 0:
        print(f'{tree}: {group.program} ({name}) failed:\n{done.stderr[-2000:]}', file=sys.stderr)
    figures = {}
    for b in report.get('benchmarks', []):
        if b.get('run_type') == 'aggregate' or b.get('error_occurred'):
            continue
        if group.warm and group.reps > 1 and b.get('repetition_index', 0) == 0:
            continue
        case = HOW.sub('', b.get('run_name', b['name']))
        scale = UNIT_MS[b.get('time_unit', 'ns')]
        figures.setdefault(case, []).append(b['real_time'] * scale)
        figures.setdefault(case + '#cpu', []).append(b['cpu_time'] * scale)
        # Counters of the steps a run took: the first, and the median of those after it.
        for counter, suffix in (('first_ms', '#first'), ('warm_median_ms', '#warm')):
            if counter in b:
                figures.setdefault(case + suffix, []).append(float(b[counter]))
    return figures


def run_expr(tree):
    """{'1': (geomean, max), '16': (...)} from bench/expr_ratio.py, or None."""
    binary = os.path.join(tree, 'bench', 'bench_expr')
    if not os.access(binary, os.X_OK):
        print(f'{tree}: no bench_expr', file=sys.stderr)
        return None
    loads.append(load_now())
    done = subprocess.run([sys.executable, os.path.join(HERE, 'expr_ratio.py'), binary, '--runs', '1', '--repetitions', '10'],
                          capture_output=True, text=True, timeout=TIMEOUT)
    found = {m.group(1): (float(m.group(2)), float(m.group(3)))
             for m in re.finditer(r'^\s*(\d+) readers?: geomean ([\d.]+) max ([\d.]+)', done.stdout, re.M)}
    if done.returncode != 0 or not found:
        print(f'{tree}: expr_ratio.py failed:\n{done.stderr[-2000:]}', file=sys.stderr)
        return None
    return found


# ---- the rows --------------------------------------------------------------------------------------

def median(samples, case):
    values = samples.get(case)
    return statistics.median(values) if values else None


def first(samples, *cases):
    """The median of the first of the cases measured."""
    for case in cases:
        if samples.get(case):
            return statistics.median(samples[case])
    return None


def ms(x):
    return '-' if x is None else (f'{x:.3g} ms' if x < 100 else f'{x:.0f} ms')


def times(x, digits=2):
    return '-' if x is None else f'{x:.{digits}f}x'


def ratio(a, b):
    return None if a is None or not b else a / b


class Row:
    """One goal. measure(mine, other) gives the tree's figure and its text; other is the other tree's
    samples, for an anchor only one of them has."""

    def __init__(self, goal, benchmark, anchor, target, groups, measure):
        self.goal, self.benchmark, self.anchor, self.target = goal, benchmark, anchor, target
        self.groups, self.measure = groups, measure


def growth(small_group, large_group, case, prefer=''):
    """prefer: the suffix of a counter to read where a tree reports it (the first step, the warm median)."""
    def measure(s, other):
        small = first(s.get(small_group, {}), f'{case}/1000{prefer}', f'{case}/1000')
        large = first(s.get(large_group, {}), f'{case}/10000{prefer}', f'{case}/10000')
        g = ratio(large, small)
        return g, f'{times(g, 1)} ({ms(small)} -> {ms(large)})' if g else '-'
    return measure


def against(group, case, anchor_cases, cpu=False, digits=2):
    """The case's median over the anchor's; the anchor from the other tree when this one lacks it."""
    suffix = '#cpu' if cpu else ''

    def measure(s, other):
        value = median(s.get(group, {}), case + suffix)
        anchor = first(s.get(group, {}), *[a + suffix for a in anchor_cases])
        note = ''
        if anchor is None:
            anchor = first(other.get(group, {}), *[a + suffix for a in anchor_cases])
            note = ', anchor of the other tree' if anchor is not None else ''
        r = ratio(value, anchor)
        return r, f'{times(r, digits)} ({ms(value)} / {ms(anchor)}{note})' if r else '-'
    return measure


EDITOR_FRAMES = ['BM_PanStep', 'BM_ZoomStep/25', 'BM_ZoomStep/50', 'BM_ZoomStep/75', 'BM_ZoomStep/100',
                 'BM_ZoomStep/200', 'BM_RubberBandStep', 'BM_RubberBandSelectEverything', 'BM_SelectAllFrame/1000']


def slowest_frame(s, other):
    frames = [(median(s.get('editor', {}), c), c) for c in EDITOR_FRAMES]
    frames = [(t, c) for t, c in frames if t is not None]
    if not frames:
        return None, '-'
    t, c = max(frames)
    return t, f'{ms(t)} ({c[3:]})'


def expr(readers):
    def measure(s, other):
        found = s.get('expr') or {}
        if readers not in found:
            return None, '-'
        g, worst = found[readers]
        return g, f'{g:.2f}x, max {worst:.2f}x'
    return measure


ROWS = [
    Row('growth 1,000 -> 10,000: open in the window', 'bench_shell BM_OpenLayoutInTheWindow/N',
        'the same at 1,000', 'at most 12x', ['window'], growth('window', 'window', 'BM_OpenLayoutInTheWindow')),
    Row('growth: warm open', 'bench_layout BM_OpenLayout/N', 'the same at 1,000', 'at most 12x', ['layout'],
        growth('layout', 'layout', 'BM_OpenLayout')),
    Row('growth: save', 'bench_layout BM_SaveLayout/N', 'the same at 1,000', 'at most 12x', ['layout'],
        growth('layout', 'layout', 'BM_SaveLayout')),
    Row('growth: close', 'bench_layout BM_CloseLayout/N', 'the same at 1,000', 'at most 12x', ['layout'],
        growth('layout', 'layout', 'BM_CloseLayout')),
    Row('growth: Select All + Copy + Paste, warm (median)', 'bench_layout_editor BM_SelectAllCopyPaste/N',
        'the same at 1,000', 'at most 12x', ['paste'], growth('paste', 'paste', 'BM_SelectAllCopyPaste', '#warm')),
    Row('growth: Select All + Copy + Paste, first run', 'bench_layout_editor BM_SelectAllCopyPaste/N, '
        'one iteration in a fresh process', 'the same at 1,000', 'at most 12x',
        ['paste_first_1000', 'paste_first_10000'],
        growth('paste_first_1000', 'paste_first_10000', 'BM_SelectAllCopyPaste', '#first')),
    Row('growth: Select All frame', 'bench_layout_editor BM_SelectAllFrame/N', 'the same at 1,000',
        'at most 12x', ['editor'], growth('editor', 'editor', 'BM_SelectAllFrame')),
    Row('editor frames at 1,000 instances (slowest)', 'bench_layout_editor: pan, zoom 25-200 %, rubber band '
        'step and release, Select All frame', '16 ms (60 frames a second)', 'under 16 ms', ['editor'],
        slowest_frame),
    Row("evaluator's update, 1 reader", 'bench_expr BM_EvaluatorUpdate/i/1 (bench/expr_ratio.py)',
        'muparser BM_MuParserRun/i', 'geomean at most 1.5x, none above 2x', ['expr'], expr('1')),
    Row("evaluator's update, 16 readers", 'bench_expr BM_EvaluatorUpdate/i/16 (bench/expr_ratio.py)',
        'muparser BM_MuParserRun/i', 'geomean at most 1.5x, none above 2x', ['expr'], expr('16')),
    Row('code generation (CPU)', 'bench_codegen BM_GenerateCode', 'plain stdio BM_PlainStdioSameBytes',
        'at most 10x', ['codegen'],
        against('codegen', 'BM_GenerateCode', ['BM_PlainStdioSameBytes'], cpu=True, digits=1)),
    Row('whole process opening 10,000 instances', 'bench_process BM_ZenthraOpensLayout/10000',
        'Pure Data BM_PureDataOpensPatch/10000', 'at most 0.5x', ['process'],
        against('process', 'BM_ZenthraOpensLayout/10000', ['BM_PureDataOpensPatch/10000'])),
    Row('50-meter tick (direct road)', 'bench_inspectors BM_MeterTick50_Bus/atomic:1/bare:0/direct:1',
        'the bare reads, /bare:1', 'at most 1.1x', ['meters'],
        against('meters', 'BM_MeterTick50_Bus/atomic:1/bare:0/direct:1', ['BM_MeterTick50_Bus/atomic:1/bare:1/direct:1'])),
    Row('DemandRender 2x2 (direct road)', 'bench_automation BM_DemandRender2x2/direct:1/bare:0',
        'the same blocks through the library alone, /bare:1', 'at most 1.1x', ['render'],
        against('render', 'BM_DemandRender2x2/direct:1/bare:0', ['BM_DemandRender2x2/direct:1/bare:1'])),
    Row('library scan, 1,000 files, validated', 'bench_xml BM_ReadModuleLibrary/validate:1',
        'xmllint BM_XmllintSchema', 'no user-visible loss', ['scan'],
        against('scan', 'BM_ReadModuleLibrary/validate:1', ['BM_XmllintSchema'])),
    Row('library scan, 1,000 files, not validated', 'bench_xml BM_ReadModuleLibrary/validate:0',
        'xmllint BM_XmllintSchema', 'no user-visible loss', ['scan'],
        against('scan', 'BM_ReadModuleLibrary/validate:0', ['BM_XmllintSchema'])),
    Row('growth: adding instances one by one (program CPU per add)', 'bench_actions BM_AddModuleOneByOne/N',
        'the same at 1,000', 'at most 1.2x (all 10,000 at most 12x all 1,000)', ['one_by_one'],
        growth('one_by_one', 'one_by_one', 'BM_AddModuleOneByOne')),
    Row('growth: adding one instance to N (program CPU)', 'bench_actions BM_AddModuleToLayout/N',
        'the same at 1,000', 'about 1x', ['actions'], growth('actions', 'actions', 'BM_AddModuleToLayout')),
    Row('growth: CreatePreset over every instance (program CPU)', 'bench_actions BM_CreatePresetAll/N',
        'the same at 1,000', 'at most 12x', ['actions'], growth('actions', 'actions', 'BM_CreatePresetAll')),
    Row('growth: opening a system holding that preset (program CPU)', 'bench_actions BM_OpenSystemWithPreset/N',
        'the same at 1,000', 'at most 12x', ['actions'], growth('actions', 'actions', 'BM_OpenSystemWithPreset')),
    Row('growth: one unwire and one wire by a script (program CPU)', 'bench_wiring BM_UnwireAndWire/N',
        'the same at 1,000', 'at most 2x', ['wiring'], growth('wiring', 'wiring', 'BM_UnwireAndWire')),
    Row('growth: undo or redo of a wire in the editor', 'bench_layout_editor BM_UndoRedoAWire/N',
        'the same at 1,000', 'at most 2x', ['editor_wire'], growth('editor_wire', 'editor_wire', 'BM_UndoRedoAWire')),
    Row('growth: a mouse move hovering over the layout', 'bench_layout_editor BM_HoverMove/N', 'the same at 1,000',
        'at most 2x, well under 16 ms', ['moves'], growth('moves', 'moves', 'BM_HoverMove')),
    Row('growth: a mouse move drawing a wire', 'bench_layout_editor BM_WireMove/N', 'the same at 1,000',
        'at most 2x, well under 16 ms', ['moves'], growth('moves', 'moves', 'BM_WireMove')),
    Row('growth: renaming an instance (program CPU)', 'bench_actions BM_SetModuleInstanceName/N', 'the same at 1,000',
        'at most 2x', ['edits'], growth('edits', 'edits', 'BM_SetModuleInstanceName')),
    Row("growth: removing the last instance, on the drawing's edge (program CPU)",
        'bench_actions BM_RemoveModuleAtTheEdge/N', 'the same at 1,000', 'at most 2x', ['edits'],
        growth('edits', 'edits', 'BM_RemoveModuleAtTheEdge')),
]

# Cases whose name changed between the trees: the older name is read as the newer.
RENAMED = {'BM_DemandRender2x2/direct:1': 'BM_DemandRender2x2/direct:1/bare:0'}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('before')
    parser.add_argument('after')
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--only', nargs='+', choices=list(GROUPS), metavar='NAME')
    parser.add_argument('--list', action='store_true', help='list the groups and exit')
    if '--list' in sys.argv:
        for name, g in GROUPS.items():
            print(f'{name:18} ' + (f'{g.program} {g.pattern}' if g else 'bench/expr_ratio.py on bench_expr'))
        return
    a = parser.parse_args()
    trees = {'before': os.path.abspath(a.before), 'after': os.path.abspath(a.after)}
    chosen = a.only or list(GROUPS)
    samples = {side: {} for side in trees}
    print(f'# {time.strftime("%Y-%m-%d %H:%M")}, {os.cpu_count()} CPUs, {a.rounds} rounds; '
          f'before {trees["before"]}, after {trees["after"]}', file=sys.stderr)
    for r in range(a.rounds):
        for name in chosen:
            for side in (('before', 'after') if r % 2 == 0 else ('after', 'before')):
                print(f'# round {r + 1}: {name} ({side}), load {load_now():.1f}', file=sys.stderr)
                if name == 'expr':
                    found = run_expr(trees[side])
                    if found:
                        samples[side].setdefault('expr_runs', []).append(found)
                    continue
                figures = run_group(trees[side], name, GROUPS[name])
                for case, values in (figures or {}).items():
                    for old, new in RENAMED.items():
                        if case == old or case.startswith(old + '#'):
                            case = new + case[len(old):]
                    samples[side].setdefault(name, {}).setdefault(case, []).extend(values)
    for side in trees:
        runs = samples[side].pop('expr_runs', [])
        if runs:
            samples[side]['expr'] = {k: (statistics.median(run[k][0] for run in runs if k in run),
                                         statistics.median(run[k][1] for run in runs if k in run))
                                     for k in runs[0]}

    print('| Goal | Benchmark | Anchor | Goal | Before | After | After / before |')
    print('|---|---|---|---|---|---|---|')
    for row in ROWS:
        if not set(row.groups) & set(chosen):
            continue
        before, before_text = row.measure(samples['before'], samples['after'])
        after, after_text = row.measure(samples['after'], samples['before'])
        change = times(ratio(after, before))
        print(f'| {row.goal} | {row.benchmark} | {row.anchor} | {row.target} | {before_text} | {after_text} | {change} |')
    if loads:
        print(f'\nLoad (1-minute average at the start of each run, {len(loads)} runs): '
              f'{min(loads):.1f} to {max(loads):.1f}, median {statistics.median(loads):.1f}, on {os.cpu_count()} CPUs.')


if __name__ == '__main__':
    main()
