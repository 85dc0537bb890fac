#!/usr/bin/env python3
"""Writes hostile and damaged PDFs, by hand, into a folder.

Each file puts its bad part next to at least one good page of text, so a
converter can be held to keeping the good pages. A manifest (manifest.json)
lists every file with what it is, the words its good pages show and whether
the conversion must write a Word file.

    make_hostile.py OUTDIR
"""
import json
import os
import sys
import zlib

MIB = 1 << 20
GIB = 1 << 30

_deflated = {}


def deflated(size, fill=b"\0"):
    """`size` bytes of `fill` deflated; kept, since several files share one."""
    key = (size, fill)
    if key not in _deflated:
        chunk = fill * (16 * MIB)
        z = zlib.compressobj(9)
        parts = []
        left = size
        while left:
            n = min(left, len(chunk))
            parts.append(z.compress(chunk[:n] if n < len(chunk) else chunk))
            left -= n
        parts.append(z.flush())
        _deflated[key] = b"".join(parts)
    return _deflated[key]


def stream(entries, data):
    return b"<< " + entries + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def text_content(words, y=700):
    return b"BT /F1 24 Tf 72 %d Td (%s) Tj ET\n" % (y, words.encode())


class Pdf:
    """Numbered objects written with a classic cross-reference table."""

    def __init__(self):
        self.objects = {}

    def reserve(self):
        num = max(self.objects, default=0) + 1
        self.objects[num] = None
        return num

    def add(self, body):
        num = self.reserve()
        self.objects[num] = body
        return num

    def set(self, num, body):
        self.objects[num] = body

    def body(self, out):
        """Writes the header and objects; returns their offsets."""
        out.write(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for num in sorted(self.objects):
            offsets[num] = out.tell()
            out.write(b"%d 0 obj\n" % num + self.objects[num] + b"\nendobj\n")
        return offsets

    def xref(self, out, offsets, trailer):
        start = out.tell()
        size = max(offsets) + 1
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for num in range(1, size):
            if num in offsets:
                out.write(b"%010d 00000 n \n" % offsets[num])
            else:
                out.write(b"0000000000 65535 f \n")
        out.write(b"trailer\n<< /Size %d " % size + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % start)
        return start

    def write(self, path, trailer=b""):
        with open(path, "wb") as out:
            offsets = self.body(out)
            self.xref(out, offsets, b"/Root 1 0 R " + trailer)


def document(pages, font=True):
    """A catalog, a page tree and the given pages.

    Each page is (content stream body, extra resource entries); returns the
    Pdf, the page tree's number and the pages' numbers.
    """
    pdf = Pdf()
    catalog = pdf.reserve()
    tree = pdf.reserve()
    helvetica = pdf.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    page_nums = []
    for content, resources in pages:
        contents = pdf.add(content)
        fonts = b"/Font << /F1 %d 0 R >> " % helvetica if font else b""
        page_nums.append(pdf.add(
            b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources << %s%s >> >>"
            % (tree, contents, fonts, resources)))
    pdf.set(catalog, b"<< /Type /Catalog /Pages %d 0 R >>" % tree)
    pdf.set(tree, b"<< /Type /Pages /Kids [%s] /Count %d >>"
            % (b" ".join(b"%d 0 R" % n for n in page_nums), len(page_nums)))
    return pdf, tree, page_nums


def good(words):
    return (stream(b"", text_content(words)), b"")


# --- The files -------------------------------------------------------------

def content_zero_bomb(path):
    bomb = stream(b"/Filter /FlateDecode", deflated(GIB))
    document([good("Alpha page kept"), (bomb, b""), good("Gamma page kept")])[0].write(path)


def content_plain_operators(path):
    # 20 MB of operators in a plain stream: half text shown glyph by glyph,
    # half filled rectangles.
    text = b"BT /F1 4 Tf\n" + b"1 0 Td (AB) Tj\n" * (10 * MB // 15) + b"ET\n"
    paths = b"10 10 2 2 re f\n" * (10 * MB // 16)
    document([good("Alpha page kept"), (stream(b"", text + paths), b"")])[0].write(path)


def image_huge_declared(path):
    # 100000 x 100000 RGB is 30 GB of pixels declared over a few bytes.
    pdf, _, _ = document([good("Alpha page kept")])
    image = pdf.add(stream(b"/Type /XObject /Subtype /Image /Width 100000 /Height 100000 "
                           b"/ColorSpace /DeviceRGB /BitsPerComponent 8", b"\0" * 300))
    add_page(pdf, b"q 500 0 0 700 50 50 cm /Im1 Do Q\n", b"/XObject << /Im1 %d 0 R >>" % image)
    pdf.write(path)


def image_inflate_bomb(path):
    # A 1 MB stream that inflates to 2 GiB, under dimensions that ask for it.
    pdf, _, _ = document([good("Alpha page kept")])
    image = pdf.add(stream(b"/Type /XObject /Subtype /Image /Width 32768 /Height 21846 "
                           b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
                           deflated(2 * GIB)))
    add_page(pdf, b"q 500 0 0 700 50 50 cm /Im1 Do Q\n" + text_content("Beta words beside", 40),
             b"/XObject << /Im1 %d 0 R >>" % image)
    pdf.write(path)


def font_program_bomb(path):
    # A TrueType font whose embedded program inflates to 1 GiB of zeros.
    pdf, _, _ = document([good("Alpha page kept")])
    program = pdf.add(stream(b"/Filter /FlateDecode /Length1 %d" % GIB, deflated(GIB)))
    descriptor = pdf.add(b"<< /Type /FontDescriptor /FontName /Bomb /Flags 32 /FontBBox [0 0 1000 1000] "
                         b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
                         b"/FontFile2 %d 0 R >>" % program)
    font = pdf.add(b"<< /Type /Font /Subtype /TrueType /BaseFont /Bomb /FirstChar 32 /LastChar 126 "
                   b"/Widths [%s] /Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>"
                   % (b" ".join([b"500"] * 95), descriptor))
    add_page(pdf, b"BT /F2 24 Tf 72 700 Td (Bomb font text) Tj ET\n" + text_content("Beta words beside", 600),
             b"/Font << /F1 3 0 R /F2 %d 0 R >>" % font)
    pdf.write(path)


def object_stream_bomb(path):
    # The second page's resources live in an object stream that inflates to
    # 1 GiB: a few bytes of object, then whitespace.
    pdf, _, pages = document([good("Alpha page kept")])
    resources = pdf.reserve()
    second = add_page(pdf, text_content("Beta words beside"), b"", resources=resources)
    del pdf.objects[resources]
    inner = b"<< /Font << /F1 3 0 R >> >>"
    head = b"%d 0 " % resources
    first = len(head)
    bomb = head + inner + b" " * 64
    z = zlib.compressobj(9)
    data = z.compress(bomb)
    chunk = b" " * (16 * MIB)
    for _ in range(GIB // len(chunk)):
        data += z.compress(chunk)
    data += z.flush()
    objstm = pdf.add(stream(b"/Type /ObjStm /N 1 /First %d /Filter /FlateDecode" % first, data))
    with open(path, "wb") as out:
        offsets = pdf.body(out)
        xref_num = max(max(offsets), resources, objstm) + 1
        size = xref_num + 1
        rows = []
        for num in range(size):
            if num in offsets:
                rows.append(b"\x01" + offsets[num].to_bytes(4, "big") + b"\0\0")
            elif num == resources:
                rows.append(b"\x02" + objstm.to_bytes(4, "big") + b"\0\0")
            elif num == xref_num:
                rows.append(b"\x01" + out.tell().to_bytes(4, "big") + b"\0\0")
            else:
                rows.append(b"\0\0\0\0\0\xff\xff")
        start = out.tell()
        out.write(b"%d 0 obj\n" % xref_num +
                  stream(b"/Type /XRef /Size %d /W [1 4 2] /Root 1 0 R" % size, b"".join(rows)) +
                  b"\nendobj\nstartxref\n%d\n%%%%EOF\n" % start)
    del second


def xref_prev_loop(path):
    # Two updates whose /Prev entries point at each other, the last also at itself.
    pdf, _, _ = document([good("Alpha page kept"), good("Beta page kept")])
    with open(path, "wb") as out:
        offsets = pdf.body(out)
        size = max(offsets) + 1
        first = out.tell()
        second = first + 200
        table = b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size %d /Root 1 0 R /Prev %d >>\n" % (size, second)
        out.write(table.ljust(200, b" "))
        assert out.tell() == second
        out.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for num in range(1, size):
            out.write(b"%010d 00000 n \n" % offsets[num])
        out.write(b"trailer\n<< /Size %d /Root 1 0 R /Prev %d >>\n" % (size, first))
        self_loop = out.tell()
        out.write(b"xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size %d /Root 1 0 R /Prev %d >>\n"
                  % (size, self_loop))
        out.write(b"startxref\n%d\n%%%%EOF\n" % self_loop)


def page_tree_cycle(path):
    # The tree lists itself among its kids, and counts a million pages.
    pdf, tree, pages = document([good("Alpha page kept"), good("Beta page kept")])
    middle = pdf.add(b"<< /Type /Pages /Parent %d 0 R /Kids [%d 0 R %d 0 R] /Count 500000 >>"
                     % (tree, tree, pages[1]))
    pdf.set(tree, b"<< /Type /Pages /Kids [%d 0 R %d 0 R %d 0 R] /Count 1000000 >>"
            % (pages[0], middle, tree))
    pdf.write(path)


def page_count_lie(path):
    # Two pages under a tree that claims two billion.
    pdf, tree, pages = document([good("Alpha page kept"), good("Beta page kept")])
    pdf.set(tree, b"<< /Type /Pages /Kids [%d 0 R %d 0 R] /Count 2147483647 >>" % tuple(pages))
    pdf.write(path)


def self_drawing_form(path):
    # One form that draws itself, and one that draws itself twice (doubling
    # at every level the renderer follows).
    pdf, _, _ = document([good("Alpha page kept")])
    once = pdf.reserve()
    pdf.set(once, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                         b"/Resources << /XObject << /Me %d 0 R >> >>" % once,
                         b"0 0 10 10 re f /Me Do\n"))
    twice = pdf.reserve()
    pdf.set(twice, stream(b"/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                          b"/Resources << /XObject << /Me %d 0 R >> >>" % twice,
                          b"0 0 10 10 re f /Me Do /Me Do\n"))
    add_page(pdf, b"/Once Do\n" + text_content("Beta words beside", 600), b"/XObject << /Once %d 0 R >>" % once)
    add_page(pdf, b"/Twice Do\n", b"/XObject << /Twice %d 0 R >>" % twice)
    add_page(pdf, text_content("Delta page kept"), b"")
    pdf.write(path)


def deep_nesting(path):
    # 100000 nested saves, then 100000 nested arrays in the content and in a
    # page dictionary.
    depth = 100_000
    saves = b"q " * depth + b"0 0 10 10 re f\n" + b"Q " * depth + b"\n"
    arrays = b"[" * depth + b"]" * depth + b" pop\n"
    pdf, _, _ = document([good("Alpha page kept")])
    add_page(pdf, saves + text_content("Beta words beside"), b"")
    add_page(pdf, arrays + text_content("Gamma words beside"), b"")
    third = add_page(pdf, text_content("Delta page kept"), b"")
    pdf.set(third, pdf.objects[third][:-2] + b" /Deep " + b"[" * depth + b"]" * depth + b" >>")
    pdf.write(path)


def truncated(path):
    # Three good pages; the file ends inside the third page's content, with
    # no cross-reference table at all.
    pdf, _, _ = document([good("Alpha page kept"), good("Beta page kept"),
                          good("Gamma page lost " + "x" * 400)])
    tmp = path + ".whole"
    pdf.write(tmp)
    with open(tmp, "rb") as f:
        data = f.read()
    os.remove(tmp)
    cut = data.index(b"Gamma page lost") + 100
    with open(path, "wb") as f:
        f.write(data[:cut])


def outline_far_beyond_page(path):
    # Filled and stroked squares 16000 points wide behind the text. The
    # renderer composes a fill with a translucent outline in a layer as large
    # as the whole path, page or not: 2 GB at 72 dpi. Page 2's outline is
    # translucent in the file, page 3's is an opaque hairline (which a low
    # resolution fades).
    square = b"-7000 -7000 m 9000 -7000 l 9000 9000 l -7000 9000 l h B\n"
    pdf, _, _ = document([good("Alpha page kept")])
    half = pdf.add(b"<< /Type /ExtGState /CA 0.5 >>")
    add_page(pdf, b"q /Half gs 0.9 g 1 0 0 RG 2 w " + square + b"Q\n" + text_content("Beta words beside"),
             b"/ExtGState << /Half %d 0 R >>" % half)
    add_page(pdf, b"q 0.9 g 0 G 0.1 w " + square + b"Q\n" + text_content("Gamma words beside"), b"")
    pdf.write(path)


def add_page(pdf, content, extra, resources=None):
    """Appends a page to the first page tree; returns its number."""
    tree = 2
    contents = pdf.add(stream(b"", content))
    if resources is None:
        res = b"<< /Font << /F1 3 0 R >> %s >>" % extra
    else:
        res = b"%d 0 R" % resources
    page = pdf.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Contents %d 0 R /Resources %s >>"
                   % (tree, contents, res))
    kids_tree = pdf.objects[tree]
    kids = kids_tree[kids_tree.index(b"[") + 1:kids_tree.index(b"]")].split(b" R")
    kids = [k.strip() + b" R" for k in kids if k.strip()] + [b"%d 0 R" % page]
    pdf.set(tree, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), len(kids)))
    return page


MB = 1_000_000

# name, builder, what it is, words of the good pages, a Word file is written
FILES = [
    ("content_zero_bomb", content_zero_bomb,
     "page 2's content: 1 MB deflating to 1 GiB of zeros", ["Alpha page kept", "Gamma page kept"], True),
    ("content_plain_operators", content_plain_operators,
     "page 2's content: 20 MB of plain operators (glyphs and rectangles)", ["Alpha page kept"], True),
    ("image_huge_declared", image_huge_declared,
     "page 2 draws an image declared 100000 x 100000 RGB over 300 bytes", ["Alpha page kept"], True),
    ("image_inflate_bomb", image_inflate_bomb,
     "page 2 draws a 32768 x 21846 RGB image whose 2 MB stream inflates to 2 GiB",
     ["Alpha page kept"], True),
    ("font_program_bomb", font_program_bomb,
     "page 2's TrueType font program (FontFile2) inflates to 1 GiB", ["Alpha page kept"], True),
    ("object_stream_bomb", object_stream_bomb,
     "page 2's resources sit in an object stream that inflates to 1 GiB", ["Alpha page kept"], True),
    ("xref_prev_loop", xref_prev_loop,
     "cross-reference sections whose /Prev point at each other and at themselves",
     ["Alpha page kept", "Beta page kept"], True),
    ("page_tree_cycle", page_tree_cycle,
     "the page tree lists itself among its kids and counts 1000000 pages", ["Alpha page kept", "Beta page kept"],
     True),
    ("page_count_lie", page_count_lie,
     "two pages under a /Count of 2147483647", ["Alpha page kept", "Beta page kept"], True),
    ("self_drawing_form", self_drawing_form,
     "a form that draws itself (page 2) and one that draws itself twice (page 3)",
     ["Alpha page kept", "Delta page kept"], True),
    ("deep_nesting", deep_nesting,
     "q 100000 deep, arrays 100000 deep in content and in a page dictionary",
     ["Alpha page kept"], True),
    ("outline_far_beyond_page", outline_far_beyond_page,
     "pages 2 and 3 fill and stroke squares 16000 points wide (translucent outline, hairline)",
     ["Alpha page kept", "Beta words beside", "Gamma words beside"], True),
    ("truncated", truncated,
     "three pages, cut inside the third page's content; no cross-reference table",
     ["Alpha page kept", "Beta page kept"], True),
]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hostile.py OUTDIR")
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    manifest = []
    for name, build, what, words, written in FILES:
        path = os.path.join(outdir, name + ".pdf")
        build(path)
        manifest.append({"file": name + ".pdf", "what": what, "good": words, "written": written})
    with open(os.path.join(outdir, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main()
