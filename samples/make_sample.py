#!/usr/bin/env python3
"""Writes samples/sample.pdf: an A5 flyer shaped like what print shops receive
(CMYK and spot-colour paths, a clip, a photo-like image, a gradient, some text).
Only the standard library is used, so the sample can be rebuilt anywhere."""
import math
import os
import zlib

W, H = 419.53, 595.28  # A5 in points


def photo(width, height):
    # A smooth "landscape": sky gradient, sun, hills, with a little texture.
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # PNG filter type None
        for x in range(width):
            t = y / height
            r, g, b = 90 + 120 * t, 150 + 60 * t, 235 - 40 * t
            d = math.hypot(x - width * 0.72, y - height * 0.28)
            if d < height * 0.12:
                r, g, b = 255, 220, 120
            hill = height * (0.62 + 0.08 * math.sin(x / width * 6.0))
            if y > hill:
                k = (y - hill) / height
                r, g, b = 60 + 80 * k, 130 - 40 * k, 60
            n = ((x * 7919 + y * 104729) % 23) - 11
            rows += bytes(max(0, min(255, int(v + n))) for v in (r, g, b))
    return zlib.compress(bytes(rows), 9)


def main():
    img_w, img_h = 480, 320
    content = f"""q
0 0 0 0.04 k 0 0 {W:.2f} {H:.2f} re f
0.85 0.35 0 0.1 k 0 {H - 120:.2f} {W:.2f} 120 re f
q 1 0 0 1 40 {H - 75:.2f} cm 0 0 0 0 k
BT /F1 26 Tf 0 0 Td (Lumaproof) Tj ET
BT /F1 11 Tf 0 -22 Td (Print preview sample) Tj ET
Q
q
30 150 m 30 400 l 390 400 l 390 150 l h W n
30 150 360 250 re /Spot cs 0.25 scn f

q 360 0 0 240 30 160 cm /Im1 Do Q
Q
0.2 0.2 0.2 RG 3 w 1 j 30 150 360 250 re S
q 40 60 340 70 re W n /Sh1 sh Q
0 0 0 1 K 0.8 w [6 3] 0 d 40 140 m 380 140 l S [] 0 d
0.1 0.9 0.6 0 k
q 1 0 0 1 140 430 cm 0 0 m 30 0 52 -23 52 -50 c 52 -77 30 -100 0 -100 c -30 -100 -52 -77 -52 -50 c -52 -23 -30 0 0 0 c
 0 -25 m 14 -25 25 -36 25 -50 c 25 -64 14 -75 0 -75 c -14 -75 -25 -64 -25 -50 c -25 -36 -14 -25 0 -25 c f* Q
BT /F1 9 Tf 40 30 Td (Fast mode counts this text; exact mode draws it.) Tj ET
Q
"""
    tint = "{ dup 0.9 mul exch dup 0.3 mul exch 0 mul 0 }"
    objs = {}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[2] = b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
    objs[3] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {W:.2f} {H:.2f}] "
               "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> "
               "/ColorSpace << /Spot [/Separation /PANTONE#20Orange /DeviceCMYK 7 0 R] >> "
               "/Shading << /Sh1 8 0 R >> >> /Contents 4 0 R >>").encode()
    data = zlib.compress(content.encode(), 9)
    objs[4] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    objs[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    pix = photo(img_w, img_h)
    objs[6] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB "
               b"/BitsPerComponent 8 /Filter /FlateDecode "
               b"/DecodeParms << /Predictor 15 /Colors 3 /Columns %d >> /Length %d >>\nstream\n"
               % (img_w, img_h, img_w, len(pix)) + pix + b"\nendstream")
    objs[7] = (b"<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Length %d >>\nstream\n"
               % len(tint) + tint.encode() + b"\nendstream")
    objs[8] = (b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 380 0] "
               b"/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.8 0.2] /C1 [0.9 0.1 0.4] /N 1 >> >>")

    out = bytearray(b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for n in sorted(objs):
        offsets[n] = len(out)
        out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for n in sorted(objs):
        out += b"%010d 00000 n \n" % offsets[n]
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sample.pdf")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
