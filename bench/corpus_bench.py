#!/usr/bin/env python3
"""Time and peak memory of the render command for every file of a folder.

Usage:
  bench/corpus_bench.py [--pixels 2000] [--modes fast,exact] [--exe build/lumaproof]
                        [--out results.tsv] [--against old.tsv] [--timeout 300]
                        [FOLDER_OR_FILE ...]

Renders the first page of each file (default: ../shared/corpus/files) once per
mode with the render command and records, per file and mode, the wall time,
the CPU time (steadier than the wall time on a busy machine), the peak
resident memory of the process, the exit code and the report's first line. The table goes to stdout and, with --out, to a tab-separated file; with
--against, a file written earlier by --out, each row also shows the old time
and memory and flags what grew by more than half (and by more than 0.2 s or
20 MB, so noise on tiny files does not count). The last lines name the
slowest file and the one with the most memory per mode.

Run it by hand on a quiet machine and note the load (uptime) beside figures;
it is never part of CI. Only Python 3 is needed.
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = os.path.join(ROOT, 'build', 'lumaproof')
CORPUS = os.path.join(ROOT, '..', 'shared', 'corpus', 'files')
FIELDS = ['file', 'mode', 'pixels', 'seconds', 'cpu_seconds', 'peak_mb', 'exit', 'report']


def inputs(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                full = os.path.join(path, name)
                if os.path.isfile(full):
                    yield full
        elif os.path.isfile(path):
            yield path


def render(exe, pdf, mode, pixels, timeout, scratch):
    """(seconds, CPU seconds, peak MB, exit code, first report line) of one render."""
    png = os.path.join(scratch, 'out.png')
    command = [exe, '--render', pdf, png, str(pixels)] + (['exact'] if mode == 'exact' else [])
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    start = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - start > timeout:
            child.kill()
            pid, status, usage = os.wait4(child.pid, 0)
            break
        time.sleep(0.01)
    seconds = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    report = ''
    try:
        with open(png + '.txt', encoding='utf-8', errors='replace') as f:
            report = f.readline().strip()
        os.remove(png + '.txt')
    except OSError:
        report = 'no report'
    if os.path.exists(png):
        os.remove(png)
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0, code, report


def load(path):
    with open(path, newline='', encoding='utf-8') as f:
        return {(row['file'], row['mode']): row for row in csv.DictReader(f, delimiter='\t')}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('paths', nargs='*', default=[CORPUS])
    parser.add_argument('--pixels', type=int, default=2000)
    parser.add_argument('--modes', default='fast,exact')
    parser.add_argument('--exe', default=EXE)
    parser.add_argument('--out')
    parser.add_argument('--against')
    parser.add_argument('--timeout', type=float, default=300)
    args = parser.parse_args()
    old = load(args.against) if args.against else {}
    modes = [m for m in args.modes.split(',') if m]

    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for pdf in inputs(args.paths):
            for mode in modes:
                seconds, cpu, peak, code, report = render(args.exe, pdf, mode, args.pixels, args.timeout, scratch)
                row = {'file': os.path.basename(pdf), 'mode': mode, 'pixels': args.pixels,
                       'seconds': '%.2f' % seconds, 'cpu_seconds': '%.2f' % cpu, 'peak_mb': '%.0f' % peak,
                       'exit': code, 'report': report}
                rows.append(row)
                line = '%-14s %-5s %7.2f s %7.2f s CPU %6.0f MB  exit %-3s %s' % (
                    row['file'], mode, seconds, cpu, peak, code, report[:60])
                before = old.get((row['file'], mode))
                if before:
                    t0, m0 = float(before['seconds']), float(before['peak_mb'])
                    grew = (seconds > 1.5 * t0 and seconds - t0 > 0.2) or (peak > 1.5 * m0 and peak - m0 > 20)
                    line += '   was %.2f s %.0f MB%s' % (t0, m0, '  GREW' if grew else '')
                print(line, flush=True)

    if args.out:
        with open(args.out, 'w', newline='', encoding='utf-8') as f:
            writer = csv.DictWriter(f, fieldnames=FIELDS, delimiter='\t')
            writer.writeheader()
            writer.writerows(rows)
    for mode in modes:
        mine = [r for r in rows if r['mode'] == mode]
        if not mine:
            continue
        slow = max(mine, key=lambda r: float(r['seconds']))
        big = max(mine, key=lambda r: float(r['peak_mb']))
        print('%s: slowest %s %s s; most memory %s %s MB' % (
            mode, slow['file'], slow['seconds'], big['file'], big['peak_mb']))
    return 0


if __name__ == '__main__':
    sys.exit(main())
