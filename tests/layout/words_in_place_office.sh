#!/usr/bin/env bash
# Justified paragraphs converted and printed again by LibreOffice: every word
# must land where the PDF has it, within a point and a half. Justification
# widens a line's spaces beyond its font's; written with the font's own
# spaces, a line's words drift along it by up to a word's width.
# Arguments: the program, this folder. Exits 77 (skipped) without soffice,
# pdftotext or python3.
set -u
exe="$1"
here="$2"
for tool in soffice pdftotext python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

pdf="$here/justified.pdf"
XDG_CACHE_HOME="${XDG_CACHE_HOME:-$tmp/cache}" "$exe" convert -o "$tmp" "$pdf" >/dev/null || fail "convert"
# A profile of its own, so that no running LibreOffice is reused.
HOME="$tmp/home" timeout 120 soffice -env:UserInstallation="file://$tmp/profile" --headless --norestore \
  --convert-to pdf --outdir "$tmp/printed" "$tmp/justified.docx" >/dev/null 2>&1
printed="$tmp/printed/justified.pdf"
[ -s "$printed" ] || fail "LibreOffice made no PDF"

python3 - "$pdf" "$printed" <<'PY' || fail "words out of place"
import re, subprocess, sys

def words(path):
    xml = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, check=True).stdout
    pattern = r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<'
    return [(m.group(5), (float(m.group(1)) + float(m.group(3))) / 2, float(m.group(4)))
            for m in re.finditer(pattern, xml)]

original, printed = words(sys.argv[1]), words(sys.argv[2])
worst, off, found = 0.0, 0, 0
for text, x, y in original:
    same = [(abs(px - x), px - x) for t, px, py in printed if t == text and abs(py - y) < 6]
    if not same:
        continue
    found += 1
    dx = min(same)[1]
    worst = max(worst, abs(dx))
    if abs(dx) > 1.5:
        off += 1
        print(f"  {text!r} at x {x:.1f}, y {y:.1f}: {dx:+.1f} pt")
print(f"{found} of {len(original)} words found again, {off} more than 1.5 pt along their line, the worst {worst:.1f} pt")
sys.exit(0 if found >= 0.9 * len(original) and off == 0 else 1)
PY
echo "ok: every word where the PDF has it"
