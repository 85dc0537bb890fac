#!/usr/bin/env python3
"""Each page model's text against pdftotext, page by page.

For each PDF (default: every corpus file that opens without a password) and
each page: the lines of `inspect --what lines` against the text of `pdftotext`
for that page (within the crop box, as the page is converted), both as sequences of whitespace-separated words after NFKC
normalisation. Three figures:
  recall     share of pdftotext's words (as a bag) that the model has
  precision  share of the model's words (as a bag) that pdftotext has
  order      2 x LCS / (our words + their words), LCS being the longest common
             subsequence of the two word sequences: 1.0 when both read the
             same words in the same order
Prints a table per file (pages, then the file's totals, words summed over its
pages) and a summary with the targets: 0.98 recall and precision for Latin
files; 0.95 and an order of 0.90 for Arabic and mixed files. The summary also
gives the same three figures over non-space characters ("chars"): pdftotext
splits many Arabic words at glyph gaps, and the characters show whether the
text itself agrees when the words do not; and over words once pdftotext's
split Arabic words are rejoined where the model has the joined word.

usage: model_vs_pdftotext.py [--bin QUIRELLE] [--corpus DIR] [--quiet] [PDF or corpus prefix ...]
Exits 1 when a file misses its targets. Standard library only.
"""
import argparse
import collections
import glob
import os
import subprocess
import sys
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
# Bidi controls pdftotext puts around runs of the other direction: layout, not
# words. They stand where a space would (it writes "2024\u202cيناير" for
# "2024 يناير"), so they separate words.
BIDI = dict.fromkeys(list(range(0x202A, 0x202F)) + list(range(0x2066, 0x206A)) + [0x200E, 0x200F], " ")
HYPHENS = "-\u00ad"


def run(args):
    r = subprocess.run(args, capture_output=True)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def is_rtl(ch):
    o = ord(ch)
    return 0x0590 <= o <= 0x08FF or 0xFB1D <= o <= 0xFDFF or 0xFE70 <= o <= 0xFEFF


def is_punct(ch):
    return unicodedata.category(ch)[0] in "PS"


def split_punctuation(word):
    """Punctuation at either end of a word as words of its own: in right-to-left
    text pdftotext sets a full stop or colon apart ("الماضي ." for "الماضي."),
    the page and the model keep it on the word."""
    start, end = 0, len(word)
    while start < end and is_punct(word[start]):
        start += 1
    while end > start and is_punct(word[end - 1]):
        end -= 1
    return list(word[:start]) + ([word[start:end]] if start < end else []) + list(word[end:])


def word_list(text):
    """Words in order, end punctuation split off. A word broken by a hyphen at a
    line end is joined again, on both sides, since extractors differ in whether
    they do it."""
    text = unicodedata.normalize("NFKC", text).translate(BIDI)
    lines = text.split("\n")
    out = []
    for line in lines:
        ws = line.split()
        if out and ws and out[-1][-1:] in HYPHENS and len(out[-1]) > 1 and out[-1][-2].isalpha() and ws[0][0].isalpha():
            out[-1] = out[-1][:-1] + ws[0]
            ws = ws[1:]
        out.extend(ws)
    return [piece for w in out for piece in split_punctuation(w)]


def lcs_length(a, b):
    """Longest common subsequence of two sequences, bit-parallel over a."""
    if not a or not b:
        return 0
    masks = {}
    for i, w in enumerate(a):
        masks[w] = masks.get(w, 0) | (1 << i)
    full = (1 << len(a)) - 1
    v = full
    for w in b:
        u = v & masks.get(w, 0)
        v = ((v + u) | (v - u)) & full
    return len(a) - bin(v).count("1")


def page_count(binary, path):
    code, out = run(["pdfinfo", path])
    if code != 0:
        return 0
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def rejoin_split_words(theirs, ours):
    """pdftotext's words with its split Arabic words rejoined: two to four
    neighbouring pieces, each holding a right-to-left letter, become one word
    where the model has that word. pdftotext breaks Arabic words at glyph gaps
    that the page shows none at ("رق م" for "رقم")."""
    have = set(ours)
    out = []
    i = 0
    while i < len(theirs):
        for k in (4, 3, 2):
            piece = theirs[i:i + k]
            if len(piece) == k and all(any(is_rtl(c) for c in w) for w in piece) and "".join(piece) in have:
                out.append("".join(piece))
                i += k
                break
        else:
            out.append(theirs[i])
            i += 1
    return out


def letters(text):
    return [c for c in unicodedata.normalize("NFKC", text).translate(BIDI) if not c.isspace()]


def compare(ours, theirs):
    a, b = collections.Counter(ours), collections.Counter(theirs)
    common = sum((a & b).values())
    return common, len(ours), len(theirs), lcs_length(ours, theirs)


def ratio(num, den):
    return num / den if den else 1.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.path.join(HERE, "..", "..", "build", "quirelle-davoz"))
    ap.add_argument("--corpus", default=os.path.join(HERE, "..", "..", "..", "shared", "corpus"))
    ap.add_argument("--quiet", action="store_true", help="file totals only")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args()

    paths = []
    if not args.files:
        paths = sorted(glob.glob(os.path.join(args.corpus, "*.pdf")))
    for f in args.files:
        paths += [f] if os.path.exists(f) else sorted(glob.glob(os.path.join(args.corpus, f + "*.pdf")))

    failed = []
    summary = []
    for path in paths:
        name = os.path.basename(path)
        pages = page_count(args.bin, path)
        code, _ = run([args.bin, "inspect", path, "--what", "page"])
        if pages == 0 or code != 0:
            print(f"{name}: skipped (cannot be read without a password, or not at all)\n")
            continue
        totals = [0, 0, 0, 0]
        healed_totals = [0, 0, 0, 0]
        char_totals = [0, 0, 0, 0]
        rtl_chars = 0
        rows = []
        for p in range(1, pages + 1):
            _, ours_text = run([args.bin, "inspect", path, "--page", str(p), "--what", "lines"])
            _, theirs_text = run(["pdftotext", "-cropbox", "-enc", "UTF-8", "-f", str(p), "-l", str(p), path, "-"])
            rtl_chars += sum(1 for ch in theirs_text if is_rtl(ch))
            ours, theirs = word_list(ours_text), word_list(theirs_text)
            common, n_ours, n_theirs, lcs = compare(ours, theirs)
            totals = [t + x for t, x in zip(totals, (common, n_ours, n_theirs, lcs))]
            healed_totals = [t + x for t, x in zip(healed_totals, compare(ours, rejoin_split_words(theirs, ours)))]
            char_totals = [t + x for t, x in zip(char_totals, compare(letters(ours_text), letters(theirs_text)))]
            rows.append((p, n_theirs, n_ours, ratio(common, n_theirs), ratio(common, n_ours),
                         ratio(2 * lcs, n_ours + n_theirs)))
        common, n_ours, n_theirs, lcs = totals
        mixed = rtl_chars > 0
        recall, precision, order = ratio(common, n_theirs), ratio(common, n_ours), ratio(2 * lcs, n_ours + n_theirs)
        target = 0.95 if mixed else 0.98
        ok = recall >= target and precision >= target and (not mixed or order >= 0.90)
        if not ok:
            failed.append(name)
        cc, co, ct, cl = char_totals
        chars = (ratio(cc, ct), ratio(cc, co), ratio(2 * cl, co + ct))
        hc, ho, ht, hl = healed_totals
        healed = (ratio(hc, ht), ratio(hc, ho), ratio(2 * hl, ho + ht))
        summary.append((name, "mixed" if mixed else "latin", n_theirs, recall, precision, order, chars, healed, ok))
        print(f"{name} ({'Arabic/mixed' if mixed else 'Latin'})")
        if not args.quiet:
            print("  page  theirs    ours  recall  precision  order")
            for p, nt, no, r, pr, o in rows:
                print(f"  {p:4d} {nt:7d} {no:7d}  {r:6.3f}  {pr:9.3f}  {o:5.3f}")
        print(f"  file {n_theirs:7d} {n_ours:7d}  {recall:6.3f}  {precision:9.3f}  {order:5.3f}  "
              f"{'ok' if ok else 'BELOW TARGET'}\n")

    print("summary: file, script, pdftotext words, words: recall, precision, order; chars: the same;"
          " words with pdftotext's split Arabic words rejoined: the same")
    for name, kind, n, r, p, o, (cr, cp, co), (hr, hp, ho), ok in summary:
        print(f"  {name[:44]:44s} {kind:5s} {n:7d}  {r:.3f}  {p:.3f}  {o:.3f}   {cr:.3f}  {cp:.3f}  {co:.3f}"
              f"   {hr:.3f}  {hp:.3f}  {ho:.3f}  {'ok' if ok else 'BELOW TARGET'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
