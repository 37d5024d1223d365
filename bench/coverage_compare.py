#!/usr/bin/python3
"""Where the fast mode and the exact mode disagree about what is on a page.

Usage:
  bench/coverage_compare.py [--exe build/lumaproof] [--pixels 800] [--keep DIR] FILE...

Renders page 1 of each FILE in both modes and compares ink coverage: a pixel
is inked when its darkest channel is below 235 (white paper is 255). The table
gives each mode's inked share and the mismatch, the share of pixels inked in
one render but not the other. The fast mode draws no text and flattens
gradients, so pages with text always disagree a little; large mismatches on
pages without text point at artwork the fast mode gets wrong (or leaves in,
like a hidden layer). Needs Python 3 with numpy and Pillow (Debian's
python3-numpy and python3-pil); run it by hand, not in CI.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def render(exe, pdf, png, pixels, exact):
    cmd = [exe, '--render', pdf, png, str(pixels)] + (['exact'] if exact else [])
    code = subprocess.call(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(png + '.txt', encoding='utf-8') as f:
        first = f.readline().strip()
    texts = first.split(' texts=')[1].split()[0] if ' texts=' in first else '?'
    return code, texts


def ink(png):
    a = np.asarray(Image.open(png).convert('RGB'))
    return a.min(axis=2) < 235


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--exe', default=os.path.join(ROOT, 'build', 'lumaproof'))
    ap.add_argument('--pixels', type=int, default=800)
    ap.add_argument('--keep', help='folder to keep the PNGs in')
    ap.add_argument('files', nargs='+')
    args = ap.parse_args()
    out = args.keep or tempfile.mkdtemp(prefix='coverage-')
    os.makedirs(out, exist_ok=True)
    print(f"{'file':<28} {'fast ink':>9} {'exact ink':>9} {'mismatch':>9} {'texts':>6}")
    for pdf in args.files:
        name = os.path.basename(pdf)
        fast_png = os.path.join(out, name + '.fast.png')
        exact_png = os.path.join(out, name + '.exact.png')
        fc, texts = render(args.exe, pdf, fast_png, args.pixels, False)
        ec, _ = render(args.exe, pdf, exact_png, args.pixels, True)
        if fc != 0 or ec != 0:
            print(f"{name:<28} {'-' if fc else 'ok':>9} {'-' if ec else 'ok':>9} {'(failed)':>9} {texts:>6}")
            continue
        f, e = ink(fast_png), ink(exact_png)
        if f.shape != e.shape:
            h, w = min(f.shape[0], e.shape[0]), min(f.shape[1], e.shape[1])
            f, e = f[:h, :w], e[:h, :w]
        print(f"{name:<28} {100 * f.mean():8.1f}% {100 * e.mean():8.1f}% {100 * (f ^ e).mean():8.1f}% {texts:>6}")
    sys.stdout.flush()


if __name__ == '__main__':
    main()
