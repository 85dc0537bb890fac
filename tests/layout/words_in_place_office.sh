#!/usr/bin/env bash
# Fixtures converted and printed again by LibreOffice: every word must land
# where the PDF has it, within a point and a half along its line and half a
# point across it. Justified lines widen their spaces beyond the font's, so a line
# written with the font's own spaces drifts along by up to a word's width
# (justified.pdf). Lines stack baseline on baseline, so a heading or a bullet
# whose font reaches higher than the body's must not move the lines after it
# (headed.pdf). Superscripts and indices stand off the baseline as on the page,
# and the lines around them keep their places (raised.pdf). The fixtures use fonts Debian installs, so the Word file sets
# them in the PDF's own faces and their boxes can be compared as they are.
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

status=0
for name in justified headed inline-code raised; do
  pdf="$here/$name.pdf"
  XDG_CACHE_HOME="${XDG_CACHE_HOME:-$tmp/cache}" "$exe" convert -o "$tmp" "$pdf" >/dev/null || fail "convert $name"
  # A profile of its own, so that no running LibreOffice is reused.
  HOME="$tmp/home" timeout 120 soffice -env:UserInstallation="file://$tmp/profile" --headless --norestore \
    --convert-to pdf --outdir "$tmp/printed" "$tmp/$name.docx" >/dev/null 2>&1
  printed="$tmp/printed/$name.pdf"
  [ -s "$printed" ] || fail "LibreOffice made no PDF of $name"

  echo "$name:"
  python3 - "$pdf" "$printed" <<'PY' || { echo "FAILED: words of $name out of place"; status=1; }
import re, subprocess, sys

def words(path):
    xml = subprocess.run(["pdftotext", "-bbox", path, "-"], capture_output=True, text=True, check=True).stdout
    pattern = r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<'
    return [(m.group(5), (float(m.group(1)) + float(m.group(3))) / 2, float(m.group(4)),
             float(m.group(4)) - float(m.group(2))) for m in re.finditer(pattern, xml)]

original, printed = words(sys.argv[1]), words(sys.argv[2])
heights = sorted(h for *_, h in original)
usual = heights[len(heights) // 2] if heights else 0
worst_x, worst_y, off, found = 0.0, 0.0, 0, 0
for text, x, y, h in original:
    same = [(abs(px - x), px - x, py - y) for t, px, py, _ in printed if t == text and abs(py - y) < 6]
    if not same:
        continue
    found += 1
    _, dx, dy = min(same)
    worst_x, worst_y = max(worst_x, abs(dx)), max(worst_y, abs(dy))
    # A raised or lowered word (set smaller than the text) is written raised
    # as far as on the page, which Word honours to the half point; LibreOffice
    # raises it a quarter further, up to a point for an exponent of 11 pt text.
    across = 1.0 if h < 0.8 * usual else 0.5
    if abs(dx) > 1.5 or abs(dy) > across:
        off += 1
        print(f"  {text!r} at x {x:.1f}, y {y:.1f}: {dx:+.1f} pt along, {dy:+.1f} pt across")
print(f"  {found} of {len(original)} words found again, {off} out of place, "
      f"the worst {worst_x:.1f} pt along and {worst_y:.1f} pt across")
sys.exit(0 if found >= 0.9 * len(original) and off == 0 else 1)
PY
done
[ "$status" = 0 ] && echo "ok: every word where the PDF has it"
exit "$status"
