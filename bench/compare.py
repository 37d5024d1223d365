#!/usr/bin/env python3
"""Side-by-side render benchmark: our renderer against mutool draw and pdftoppm.

Usage:
  bench/compare.py [--runs N] [--exe build/lumaproof] [--renderers fast,mutool,pdftoppm]
                   [--keep DIR] FILE[:PIXELS] ...

Each renderer draws the first page of each FILE with PIXELS (default 2000, or
--pixels) on the long edge and writes a PNG, N times (default 3). The table
gives the median wall time and the median peak resident memory of each, and the
ratios of every renderer to mutool. Run it by hand on a quiet machine; it
installs nothing and needs only Python 3, mutool, pdftoppm and pdfinfo.

Renderers are rows of RENDERERS below: a name and a function that gives the
command line for (input, output PNG, pixels, long edge 'w' or 'h'). "exact" is
our exact mode; add it with --renderers fast,exact,mutool,pdftoppm. "before" is the fast mode
of another build (--before PATH), to show a change beside the same run.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXE = os.path.join(ROOT, 'build', 'lumaproof')


def lumaproof(mode):
    def command(args, pdf, png, pixels, edge):
        return [args.exe, '--render', pdf, png, str(pixels)] + ([mode] if mode else [])
    return command


def mutool(args, pdf, png, pixels, edge):
    return ['mutool', 'draw', '-q', '-o', png, '-' + edge, str(pixels), pdf, '1']


def pdftoppm(args, pdf, png, pixels, edge):
    # pdftoppm appends ".png" to the prefix it is given.
    return ['pdftoppm', '-png', '-singlefile', '-f', '1', '-l', '1', '-scale-to', str(pixels), pdf, png[:-4]]


def before(args, pdf, png, pixels, edge):
    return [args.before, '--render', pdf, png, str(pixels)]


RENDERERS = {
    'fast': lumaproof(''),
    'before': before,
    'exact': lumaproof('exact'),
    'mutool': mutool,
    'pdftoppm': pdftoppm,
}
REFERENCE = 'mutool'


def long_edge(pdf):
    """'w' when the first page is at least as wide as it is high, else 'h'."""
    try:
        info = subprocess.run(['pdfinfo', '-f', '1', '-l', '1', pdf], capture_output=True, text=True).stdout
        for line in info.splitlines():
            if line.startswith('Page') and 'size:' in line:
                parts = line.split(':', 1)[1].split()
                return 'w' if float(parts[0]) >= float(parts[2]) else 'h'
    except (OSError, ValueError, IndexError):
        pass
    return 'w'


def measure(cmd):
    """(wall seconds, peak RSS in MB, exit code) of one run."""
    if os.path.exists('/usr/bin/time'):
        with tempfile.NamedTemporaryFile('r', suffix='.time') as report:
            start = time.perf_counter()
            rc = subprocess.run(['/usr/bin/time', '-f', '%e %M', '-o', report.name] + cmd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            wall = time.perf_counter() - start
            fields = report.read().split()
            rss_kb = float(fields[-1]) if fields else float('nan')
        return wall, rss_kb / 1024, rc
    # No /usr/bin/time: wait4 reports the child's own peak RSS.
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_maxrss / 1024, os.waitstatus_to_exitcode(status)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('files', nargs='+', help='FILE or FILE:PIXELS')
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--pixels', type=int, default=2000)
    ap.add_argument('--exe', default=EXE)
    ap.add_argument('--before', help='another build of the program, the renderer "before" (fast mode)')
    ap.add_argument('--renderers', default='fast,mutool,pdftoppm')
    ap.add_argument('--keep', help='folder that keeps the PNGs of the last run')
    args = ap.parse_args()

    names = [n for n in args.renderers.split(',') if n]
    for n in names:
        if n not in RENDERERS:
            sys.exit('unknown renderer %r (known: %s)' % (n, ', '.join(RENDERERS)))
    if ('fast' in names or 'exact' in names) and not os.access(args.exe, os.X_OK):
        sys.exit('%s is not built (bash scripts/build.sh)' % args.exe)

    work = args.keep or tempfile.mkdtemp(prefix='lp-bench-')
    os.makedirs(work, exist_ok=True)
    rows = []
    try:
        for spec in args.files:
            pdf, pixels = spec, args.pixels
            if spec.rsplit(':', 1)[-1].isdigit() and ':' in spec:
                pdf, px = spec.rsplit(':', 1)
                pixels = int(px)
            edge = long_edge(pdf)
            stem = os.path.splitext(os.path.basename(pdf))[0]
            result = {}
            for name in names:
                png = os.path.join(work, '%s-%d-%s.png' % (stem, pixels, name))
                runs = [measure(RENDERERS[name](args, pdf, png, pixels, edge)) for _ in range(args.runs)]
                failed = sum(1 for r in runs if r[2] != 0)
                result[name] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs), failed)
                print('  %-18s %5d %-9s %7.2f s %7.0f MB%s' % (stem, pixels, name, result[name][0], result[name][1],
                                                               '  (%d failed)' % failed if failed else ''),
                      file=sys.stderr, flush=True)
            rows.append((stem, pixels, result))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    head = '%-18s %6s' % ('file', 'pixels') + ''.join(' | %-17s' % n for n in names)
    others = [n for n in names if n != REFERENCE] if REFERENCE in names else []
    head += ''.join(' | %-15s' % (n + '/' + REFERENCE) for n in others)
    print(head)
    print('-' * len(head))
    for stem, pixels, result in rows:
        line = '%-18s %6d' % (stem, pixels)
        for n in names:
            t, m, failed = result[n]
            line += ' | %6.2f s %6.0f MB%s' % (t, m, '!' if failed else ' ')
        ref = result.get(REFERENCE)
        for n in others:
            t, m, _ = result[n]
            line += ' | t %5.2f  m %4.2f' % (t / ref[0], m / ref[1]) if ref and ref[0] > 0 and ref[1] > 0 else ' | -'
        print(line)
    print('(median of %d runs; "!" marks a renderer that exited non-zero; ratios: time and memory / %s)'
          % (args.runs, REFERENCE))


if __name__ == '__main__':
    main()
