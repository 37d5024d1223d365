#!/usr/bin/env python3
"""Page 1 of each file: lumaproof --preflight beside pdfimages -list and pdffonts.

Usage: preflight_compare.py LUMAPROOF FILE...   (prints one line per file, then totals)
Images are matched by pixel size in order of appearance; the ppi of a match
agrees when it is within 1 ppi or 1 % of the lower of pdfimages' x-ppi and
y-ppi (which it rounds to whole numbers). Fonts are matched by name; the
embedded flag agrees when it equals pdffonts' "emb" column.
"""
import json, re, subprocess, sys, collections

def run(cmd):
    return subprocess.run(cmd, capture_output=True, text=True, errors='replace').stdout

def poppler_images(path):
    rows = []
    for line in run(['pdfimages', '-f', '1', '-l', '1', '-list', path]).splitlines()[2:]:
        f = line.split()
        if len(f) < 14 or f[2] not in ('image', 'stencil'):
            continue
        x = 11 if f[10] == '[inline]' else 12
        rows.append({'w': int(f[3]), 'h': int(f[4]), 'ppi': min(float(f[x]), float(f[x + 1])), 'type': f[2],
                     'inline': f[10] == '[inline]'})
    return rows

FONT_ROW = re.compile(r'^(.*?)\s+(CID Type 0C \(OT\)|CID Type 0C|CID Type 0|CID TrueType \(OT\)|CID TrueType|'
                      r'Type 1C \(OT\)|Type 1C|Type 1|Type 3|TrueType \(OT\)|TrueType|unknown)\s+(\S+)\s+'
                      r'(yes|no)\s+(yes|no)\s+(yes|no)\s+')

def poppler_fonts(path):
    fonts = {}
    for line in run(['pdffonts', '-f', '1', '-l', '1', path]).splitlines()[2:]:
        m = FONT_ROW.match(line)
        if m:
            fonts.setdefault(m.group(1).strip(), m.group(4) == 'yes')
    return fonts

totals = collections.Counter()
for path in sys.argv[2:]:
    out = run([sys.argv[1], '--preflight', path])
    try:
        ours = json.loads(out)
    except ValueError:
        print(path, 'no JSON'); continue
    if 'error' in ours:
        totals['files failed'] += 1
        print(path, 'error:', ours['error']); continue
    totals['files'] += 1
    theirs = poppler_images(path)
    mine = [i for i in ours['images']]
    pool = collections.defaultdict(list)
    for t in theirs:
        pool[(t['w'], t['h'])].append(t)
    matched = ppi_ok = 0
    bad_ppi = []
    for m in mine:
        key = (m['widthPx'], m['heightPx'])
        if pool[key]:
            t = pool[key].pop(0)
            matched += 1
            if abs(m['ppi'] - t['ppi']) <= max(1, 0.01 * t['ppi']):
                ppi_ok += 1
            else:
                bad_ppi.append((key, m['ppi'], t['ppi']))
    only_theirs = sum(len(v) for v in pool.values())
    only_ours = len(mine) - matched
    pf = poppler_fonts(path)
    # A Type 3 font has no BaseFont: pdffonts names it [none], we by its resource.
    of = {('[none]' if f['type'] == 'Type3' else f['name']): f['embedded'] for f in ours['fonts']}
    common = set(pf) & set(of)
    emb_ok = sum(1 for n in common if pf[n] == of[n])
    totals.update({'images ours': len(mine), 'images poppler': len(theirs), 'images matched': matched,
                   'ppi agree': ppi_ok, 'fonts ours': len(of), 'fonts poppler': len(pf),
                   'fonts both': len(common), 'emb agree': emb_ok,
                   'fonts only poppler': len(set(pf) - set(of)), 'fonts only ours': len(set(of) - set(pf))})
    note = []
    if only_theirs or only_ours: note.append(f'images only-poppler={only_theirs} only-ours={only_ours}')
    if bad_ppi: note.append(f'ppi differs {bad_ppi[:3]}')
    if len(common) != emb_ok: note.append('emb differs ' + str([n for n in common if pf[n] != of[n]][:3]))
    if set(pf) - set(of): note.append(f'fonts only poppler {len(set(pf) - set(of))}')
    if set(of) - set(pf): note.append(f'fonts only ours {sorted(set(of) - set(pf))[:3]}')
    print(path.split('/')[-1], f'img {matched}/{len(mine)}/{len(theirs)} ppi-ok {ppi_ok} fonts {emb_ok}/{len(common)}',
          '; '.join(note))
print('TOTALS', dict(totals))
