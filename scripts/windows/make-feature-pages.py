#!/usr/bin/env python3
"""Writes small one-page PDFs, each built around one painting feature of the
fast renderer, into OUTDIR: the Windows and Linux render commands must give
the same pixels for every one. Plain Python and zlib."""
import os
import sys
import zlib


def pdf(path, content, resources="", extra=(), size=(300, 200)):
    """content: the page's content stream; extra: further objects from 5 on."""
    objs = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << %s >> /Contents 4 0 R >>"
        % (size[0], size[1], resources),
        stream("", content.encode("latin-1")),
    ] + list(extra)
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + (body if isinstance(body, bytes) else body.encode("latin-1")) + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(dict_inner, data, flate=False):
    if flate:
        data = zlib.compress(data)
        dict_inner += " /Filter /FlateDecode"
    return b"<< %s /Length %d >>\nstream\n" % (dict_inner.encode("latin-1"), len(data)) + data + b"\nendstream"


def rgb_image(w, h):
    rows = bytearray()
    for y in range(h):
        for x in range(w):
            rows += bytes(((x * 255) // w, (y * 255) // h, ((x + y) * 7) & 255))
    return bytes(rows)


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    p = lambda name: os.path.join(outdir, name + ".pdf")
    pdf(p("paths-strokes-dashes"),
        "1 0 0 RG 6 w 20 20 m 280 180 l S 0 0 1 RG 3 w [12 6] 0 d 20 180 m 150 20 l 280 180 l S "
        "[] 0 d 0.2 0.6 0.2 rg 40 60 m 80 160 140 0 200 120 c h f 1 j 10 w 0 g 200 40 60 40 re S")
    pdf(p("clips-even-odd"),
        "q 150 100 80 0 360 re W n 0 0 1 rg 0 0 300 200 re f Q "
        "q 20 20 m 120 20 l 120 120 l 20 120 l h 50 50 m 90 50 l 90 90 l 50 90 l h W* n 1 0 0 rg 0 0 300 200 re f Q")
    pdf(p("transparency-blend"),
        "/GS1 gs 1 0 0 rg 20 20 160 120 re f 0 0 1 rg 120 60 160 120 re f /GS2 gs 0 1 0 rg 60 40 180 100 re f",
        "/ExtGState << /GS1 << /ca 0.5 /CA 0.5 >> /GS2 << /ca 0.8 /BM /Multiply >> >>")
    pdf(p("shadings"),
        "q 0 0 150 200 re W n /Sh1 sh Q q 150 0 150 200 re W n /Sh2 sh Q",
        "/Shading << /Sh1 5 0 R /Sh2 6 0 R >>",
        ["<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 150 0] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>",
         "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [225 100 0 225 100 70] "
         "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.5 0] /N 1 >> >>"])
    pdf(p("images-scaled"),
        "q 200 0 0 120 20 40 cm /Im1 Do Q q 60 0 0 -60 230 130 cm /Im1 Do Q",
        "/XObject << /Im1 5 0 R >>",
        [stream("/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                rgb_image(64, 48), flate=True)])
    pdf(p("forms-colour-spaces"),
        "/CS1 cs 0.7 scn 10 10 90 180 re f /CS2 cs 0.3 scn 110 10 90 180 re f "
        "q 1 0 0 1 210 10 cm /Fm1 Do Q",
        "/ColorSpace << /CS1 [/Separation /Spot /DeviceCMYK 7 0 R] /CS2 [/Indexed /DeviceRGB 1 <FF000000FF00>] >> "
        "/XObject << /Fm1 5 0 R >>",
        [stream("/Type /XObject /Subtype /Form /BBox [0 0 80 180] /Resources << >>",
                b"0.1 0.2 0.7 0.1 k 0 0 80 180 re f 1 g 10 10 60 60 re f"),
         "null",
         "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.8 0.6 0.1] /N 1 >>"])


if __name__ == "__main__":
    main(sys.argv[1])
