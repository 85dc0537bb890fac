#!/usr/bin/env python3
"""Our Word files against the gold texts of this folder.

usage: gold_score.py BINARY GOLD_DIR TOOLS_DIR [CORPUS_DIR]

Converts every GOLD_DIR/*.pdf with `BINARY convert -o TMP file.pdf` and scores
TMP/NAME.docx against GOLD_DIR/NAME.txt with TOOLS_DIR/goldscore.py (its own
tokenisation: bidi controls dropped, punctuation split off, numbers such as
12,500.75 and 2024-05-20 kept whole). Prints one row per file and the words
the Word file lacks or adds.

With CORPUS_DIR, the corpus files named in corpus_floors.json beside this
script are scored too, against CORPUS_DIR/gold/NAME.txt.

Exits 1 when a figure falls below that file's floor in GOLD_DIR/floors.json,
when a file has no floor, or when a conversion fails; 77 (skipped, for ctest)
when the scorer or the Python it needs is missing. The floors are what the
converter reaches today: raise them when it does better, so that a change
which loses right-to-left order or words shows up here.
Standard library only; the scorer itself runs under /usr/bin/python3.
"""
import json
import os
import subprocess
import sys
import tempfile

SKIPPED = 77
FIGURES = ("word_recall", "word_precision", "order", "char_recall", "char_precision")
HEADS = ("recall", "precis", "order", "c.rec", "c.prec")
# The scorer reads the Word file with lxml, which the Debian Python carries.
SCORER_PYTHON = "/usr/bin/python3"


def fail_row():
    return dict.fromkeys(FIGURES, 0.0)


def convert(binary, pdf, out_dir):
    r = subprocess.run([binary, "convert", "-o", out_dir, pdf],
                       capture_output=True, timeout=300)
    docx = os.path.join(out_dir, os.path.splitext(os.path.basename(pdf))[0] + ".docx")
    if r.returncode != 0 or not os.path.exists(docx):
        err = r.stderr.decode("utf-8", "replace").strip()
        return None, "convert exited %d: %s" % (r.returncode, err[-300:])
    return docx, None


def score(scorer, gold, docx):
    r = subprocess.run([SCORER_PYTHON, scorer, gold, docx], capture_output=True, timeout=120)
    if r.returncode != 0:
        return None, "scorer exited %d: %s" % (
            r.returncode, r.stderr.decode("utf-8", "replace").strip()[-300:])
    return json.loads(r.stdout.decode("utf-8")), None


def words(pairs):
    return " ".join(w if n == 1 else "%s×%d" % (w, n) for w, n in pairs) or "-"


def corpus_cases(corpus_dir):
    """The corpus files with a gold text and a floor of their own."""
    if not corpus_dir or not os.path.isdir(corpus_dir):
        return []
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus_floors.json"),
              encoding="utf-8") as fh:
        floors = json.load(fh)
    cases = []
    for pdf, floor in sorted(floors.items()):
        name = os.path.splitext(pdf)[0]
        gold = os.path.join(corpus_dir, "gold", name + ".txt")
        if os.path.exists(os.path.join(corpus_dir, pdf)) and os.path.exists(gold):
            cases.append((pdf, os.path.join(corpus_dir, pdf), gold, floor))
    return cases


def main(argv):
    if len(argv) not in (4, 5):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    binary, gold_dir, tools_dir = argv[1:4]
    corpus_dir = argv[4] if len(argv) == 5 else None
    scorer = os.path.join(tools_dir, "goldscore.py")
    if not os.path.exists(scorer):
        print("skipped: no %s" % scorer)
        return SKIPPED
    if subprocess.run([SCORER_PYTHON, "-c", "import lxml"], capture_output=True).returncode:
        print("skipped: %s has no lxml (apt-get install python3-lxml)" % SCORER_PYTHON)
        return SKIPPED
    with open(os.path.join(gold_dir, "floors.json"), encoding="utf-8") as fh:
        floors = json.load(fh)
    pdfs = sorted(f for f in os.listdir(gold_dir) if f.endswith(".pdf"))
    if not pdfs:
        print("no PDFs in %s" % gold_dir)
        return 1
    cases = [(pdf, os.path.join(gold_dir, pdf), os.path.join(gold_dir, os.path.splitext(pdf)[0] + ".txt"),
              floors.get(pdf)) for pdf in pdfs]
    cases += corpus_cases(corpus_dir)

    problems, rows = [], []
    with tempfile.TemporaryDirectory(prefix="qd-gold-") as tmp:
        for pdf, path, gold, floor in cases:
            name = os.path.splitext(pdf)[0]
            out_dir = os.path.join(tmp, name)
            os.mkdir(out_dir)
            docx, err = convert(binary, path, out_dir)
            res = None
            if docx:
                res, err = score(scorer, gold, docx)
            rows.append((pdf, res or fail_row()))
            if err:
                problems.append("%s: %s" % (pdf, err))
                continue
            if floor is None:
                problems.append("%s: no floor in floors.json" % pdf)
                continue
            for fig in FIGURES:
                if fig in floor and res[fig] < floor[fig]:
                    problems.append("%s: %s %.4f below its floor %.2f"
                                    % (pdf, fig, res[fig], floor[fig]))

    width = max(len(p) for p, _ in rows)
    print("%-*s  %s" % (width, "file", "  ".join("%6s" % h for h in HEADS)))
    for pdf, res in rows:
        print("%-*s  %s" % (width, pdf, "  ".join("%6.4f" % res[f] for f in FIGURES)))
    for pdf, res in rows:
        if res.get("missing") or res.get("extra"):
            print("\n%s\n  missing: %s\n  extra:   %s"
                  % (pdf, words(res["missing"]), words(res["extra"])))
    if problems:
        print("\nFAILED")
        for p in problems:
            print("  " + p)
        return 1
    print("\nall files at or above their floors")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
