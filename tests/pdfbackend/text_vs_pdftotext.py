#!/usr/bin/env python3
"""Our structured text against pdftotext, page by page.

For each PDF (default: every corpus file that opens without a password) and
each page: the words of `inspect --what text` against those of `pdftotext`
(bags of whitespace-separated words after NFKC normalisation: recall is the
share of theirs we have, precision the share of ours they have; a word that a
hyphen breaks at the end of one of our lines is joined again, since pdftotext
does so with its own), and the share of `pdftotext -bbox` word boxes that lie
inside one of our "dict" line boxes grown by 2 pt on every side. Prints a
table per file and a summary.

usage: text_vs_pdftotext.py [--bin QUIRELLE] [--corpus DIR] [--pages]
                            [--min-recall R] [--min-precision P] [--min-boxes B]
                            [PDF or corpus prefix ...]

With any --min-* given, exits 1 when a file falls below it, and 77 when
there is nothing to compare (no pdftotext, no corpus), for ctest.
Standard library only.
"""
import argparse
import collections
import glob
import html
import json
import os
import re
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
GROW = 2.0  # points
SKIPPED = 77  # what ctest takes for a skipped test

# Bidi controls the other extractor puts around right-to-left runs: layout, not words.
BIDI = dict.fromkeys(list(range(0x202A, 0x202F)) + list(range(0x2066, 0x206A)) + [0x200E, 0x200F])


def run(args):
    r = subprocess.run(args, capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def words(text):
    return collections.Counter(unicodedata.normalize("NFKC", text).translate(BIDI).split())


HYPHENATED = re.compile(r"(\w)[-\u00ad][ \t]*\n[ \t]*(\w)")


def dehyphenated(text):
    """Ours as pdftotext gives its own: a word broken by a hyphen at the end of
    a line joined again without the hyphen. Our lines stay as they are drawn."""
    return HYPHENATED.sub(r"\1\2", text)


def page_facts(binary, path, page=1):
    code, out, err = run([binary, "inspect", path, "--page", str(page), "--what", "page"])
    if code != 0:
        return None, err.strip()
    return json.loads(out), ""


def our_page(binary, path, page):
    _, text, _ = run([binary, "inspect", path, "--page", str(page), "--what", "text"])
    code, out, _ = run([binary, "inspect", path, "--page", str(page), "--what", "dict"])
    lines = []
    if code == 0:
        for block in json.loads(out)["blocks"]:
            for line in block.get("lines", []):
                lines.append(line["bbox"])
    return text, lines


WORD = re.compile(r'<word xMin="([-\d.e]+)" yMin="([-\d.e]+)" xMax="([-\d.e]+)" yMax="([-\d.e]+)">(.*?)</word>')


def their_page(path, page):
    n = str(page)
    # Our page is the crop box (cut to the media box); pdftotext's the media box
    # unless told.
    _, text, _ = run(["pdftotext", "-q", "-cropbox", "-f", n, "-l", n, path, "-"])
    _, xml, _ = run(["pdftotext", "-q", "-cropbox", "-bbox", "-f", n, "-l", n, path, "-"])
    boxes = [(tuple(float(v) for v in m.groups()[:4]), html.unescape(m.group(5))) for m in WORD.finditer(xml)]
    return text, boxes


def unrotate(box, rotation, width, height):
    """A box of the displayed page back to the unrotated page (width x height)."""
    x0, y0, x1, y1 = box
    if rotation == 90:
        return (y0, height - x1, y1, height - x0)
    if rotation == 180:
        return (width - x1, height - y1, width - x0, height - y0)
    if rotation == 270:
        return (width - y1, x0, width - y0, x1)
    return box


def inside(box, lines):
    x0, y0, x1, y1 = box
    for lx0, ly0, lx1, ly1 in lines:
        if x0 >= lx0 - GROW and y0 >= ly0 - GROW and x1 <= lx1 + GROW and y1 <= ly1 + GROW:
            return True
    return False


def ratios(mine, ref):
    shared = sum((mine & ref).values())
    nr, nm = sum(ref.values()), sum(mine.values())
    return (shared / nr if nr else 1.0), (shared / nm if nm else 1.0), nr, nm


def compare_file(binary, path, show_pages):
    facts, err = page_facts(binary, path)
    if facts is None:
        print(f"{os.path.basename(path)}: skipped ({err})")
        return None if "password" in err else "failed"
    count = facts["page_count"]
    total_mine, total_ref = collections.Counter(), collections.Counter()
    boxes_in = boxes_all = 0
    rows = []
    for page in range(1, count + 1):
        if page > 1:
            facts, _ = page_facts(binary, path, page)
        rotation = facts["rotation"] if facts else 0
        w, h = facts["unrotated"] if facts else (0, 0)
        text, lines = our_page(binary, path, page)
        ref_text, ref_boxes = their_page(path, page)
        mine, ref = words(dehyphenated(text)), words(ref_text)
        total_mine += mine
        total_ref += ref
        kept = [b for b, t in ref_boxes if unicodedata.normalize("NFKC", t).translate(BIDI).strip()]
        n_in = sum(1 for b in kept if inside(unrotate(b, rotation, w, h), lines))
        boxes_in += n_in
        boxes_all += len(kept)
        rec, prec, nr, nm = ratios(mine, ref)
        rows.append((page, rec, prec, nr, nm, n_in / len(kept) if kept else 1.0, len(kept)))
    print(os.path.basename(path))
    if show_pages:
        print("  | page | recall | precision | their words | our words | boxes | their boxes |")
        print("  |---|---|---|---|---|---|---|")
        for page, rec, prec, nr, nm, share, nb in rows:
            print(f"  | {page} | {rec:.4f} | {prec:.4f} | {nr} | {nm} | {share:.1%} | {nb} |")
    rec, prec, nr, nm = ratios(total_mine, total_ref)
    share = boxes_in / boxes_all if boxes_all else 1.0
    print(f"  all {count} pages: recall {rec:.4f}  precision {prec:.4f}  boxes {share:.1%}"
          f"  (their words {nr}, ours {nm}, their boxes {boxes_all})")
    return rec, prec, share, nr, nm, boxes_all, count


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "quirelle-davoz"))
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--pages", action="store_true", help="show every page")
    ap.add_argument("--min-recall", type=float)
    ap.add_argument("--min-precision", type=float)
    ap.add_argument("--min-boxes", type=float)
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    try:
        subprocess.run(["pdftotext", "-v"], capture_output=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        print("pdftotext not installed", file=sys.stderr)
        return SKIPPED
    every = sorted(glob.glob(os.path.join(a.corpus, "*.pdf")))
    files = []
    for f in a.files or every:
        if os.path.exists(f):
            files.append(f)
        else:
            files += [p for p in every if os.path.basename(p).startswith(f)]
    if not files:
        print("no PDF to compare", file=sys.stderr)
        return SKIPPED
    summary, unreadable = [], []
    for path in files:
        result = compare_file(a.bin, path, a.pages)
        if result == "failed":
            unreadable.append(os.path.basename(path))
        elif result:
            summary.append((os.path.basename(path)[:3], *result))
    print()
    print("| file | pages | recall | precision | boxes | their words | our words | their boxes |")
    print("|---|---|---|---|---|---|---|---|")
    failed = False
    for fid, rec, prec, share, nr, nm, nb, pages in summary:
        low = ((a.min_recall is not None and rec < a.min_recall) or
               (a.min_precision is not None and prec < a.min_precision) or
               (a.min_boxes is not None and share < a.min_boxes))
        failed |= low
        print(f"| {fid} | {pages} | {rec:.4f} | {prec:.4f} | {share:.1%} | {nr} | {nm} | {nb} |"
              + (" LOW" if low else ""))
    for name in unreadable:
        print(f"| {name[:3]} | could not be inspected | | | | | | | LOW")
    return 1 if failed or unreadable else 0


if __name__ == "__main__":
    sys.exit(main())
