#!/bin/sh
# Per page and per file, how much of the text `pdftotext -raw` finds is in our
# glyph stream, and how much of our glyph stream it finds: recall and precision
# of the multiset of non-space characters, both sides NFKC-normalised so that
# ligatures and presentation forms count as the letters they stand for.
#
# usage: glyphs_vs_pdftotext.sh [QUIRELLE_BINARY] [CORPUS_DIR] [FILE...]
# Files under the threshold are marked "LOW": 0.98 for Latin script, 0.95 for
# Arabic and mixed files. A diagnostic for people, not run by ctest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/quirelle-davoz}
corpus=${2:-$here/../../../shared/corpus}
[ $# -ge 2 ] && shift 2 || shift $#
command -v pdftotext >/dev/null || { echo "pdftotext not installed" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 not installed" >&2; exit 2; }

exec python3 - "$bin" "$corpus" "$@" <<'EOF'
import collections, glob, json, os, subprocess, sys, unicodedata

binary, corpus, only = sys.argv[1], sys.argv[2], sys.argv[3:]
# Arabic or mixed right-to-left text layers (the corpus manifest's list):
# shaping and visual order make an exact match with another extractor less likely.
MIXED = {"d06", "d07", "d11", "d12", "d13", "d14", "d16", "d18", "d20", "d22", "d23"}

def counted(ch):
    # Bidi embedding and isolate controls are inserted around right-to-left
    # runs by the other extractor; they are layout, not content.
    o = ord(ch)
    if ch.isspace() or 0x202A <= o <= 0x202E or 0x2066 <= o <= 0x2069 or o in (0x200E, 0x200F):
        return False
    return True

def bag(text):
    return collections.Counter(c for c in unicodedata.normalize("NFKC", text) if counted(c))

def ours(path, page):
    r = subprocess.run([binary, "inspect", path, "--page", str(page), "--what", "glyphs"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        return None
    return json.loads(r.stdout)["chars"]

def theirs(path, page):
    r = subprocess.run(["pdftotext", "-q", "-raw", "-f", str(page), "-l", str(page), path, "-"],
                       capture_output=True)
    return r.stdout.decode("utf-8", "replace")

def ratios(mine, ref):
    shared = sum((mine & ref).values())
    nr, nm = sum(ref.values()), sum(mine.values())
    return (shared / nr if nr else 1.0), (shared / nm if nm else 1.0), nr, nm

files = sorted(glob.glob(os.path.join(corpus, "*.pdf")))
if only:
    files = [f for f in files if any(os.path.basename(f).startswith(o) for o in only)]
summary = []
for path in files:
    fid = os.path.basename(path)[:3]
    if fid == "d22":  # needs a user password
        continue
    total_mine, total_ref = collections.Counter(), collections.Counter()
    page = 1
    print(f"{os.path.basename(path)}")
    while True:
        chars = ours(path, page)
        if chars is None:
            break
        mine, ref = bag(chars), bag(theirs(path, page))
        total_mine += mine
        total_ref += ref
        rec, prec, nr, nm = ratios(mine, ref)
        print(f"  page {page:3d}  recall {rec:6.4f}  precision {prec:6.4f}  ref {nr:6d}  ours {nm:6d}")
        page += 1
    rec, prec, nr, nm = ratios(total_mine, total_ref)
    limit = 0.95 if fid in MIXED else 0.98
    low = "LOW" if rec < limit or prec < limit else ""
    summary.append((fid, page - 1, rec, prec, nr, nm, limit, low))

print()
print("| file | pages | recall | precision | ref chars | our chars | threshold | |")
print("|---|---|---|---|---|---|---|---|")
for fid, pages, rec, prec, nr, nm, limit, low in summary:
    print(f"| {fid} | {pages} | {rec:.4f} | {prec:.4f} | {nr} | {nm} | {limit:.2f} | {low} |")
EOF
