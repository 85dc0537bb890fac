#!/usr/bin/env bash
# A Word file whose Arabic runs are written in Amiri, printed by LibreOffice on
# a machine whose fontconfig cannot see Amiri: the PDF it makes must still use
# Amiri, which can then only come from the face embedded in the file.
# Arguments: the program, the corpus folder. Exits 77 (skipped) without
# soffice, pdffonts, an installed Amiri or the corpus file.
set -u
exe="$1"
corpus="$2"
pdf="$(ls "$corpus"/d13-*.pdf 2>/dev/null | head -n1)"
for tool in soffice pdffonts fc-list python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -n "$pdf" ] || { echo "SKIP: no d13 in $corpus"; exit 77; }
amiri="$(fc-list -f '%{file}\n' 'Amiri:style=Regular' | head -n1)"
[ -n "$amiri" ] || { echo "SKIP: Amiri is not installed"; exit 77; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

XDG_CACHE_HOME="${XDG_CACHE_HOME:-$tmp/cache}" "$exe" convert -o "$tmp" "$pdf" >/dev/null || fail "convert"
docx="$tmp/$(basename "${pdf%.pdf}").docx"
python3 - "$docx" <<'EOF' || fail "the Word file embeds no Amiri face"
import re, sys, zipfile
parts = zipfile.ZipFile(sys.argv[1])
table = parts.read("word/fontTable.xml").decode()
amiri = re.search(r'<w:font w:name="Amiri">(.*?)</w:font>', table)
sys.exit(0 if amiri and "w:embedRegular" in amiri.group(1) and "w:fontKey" in amiri.group(1) else 1)
EOF

# Every font folder as usual but Amiri's; the system's caches serve the rest.
cat >"$tmp/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <dir>/usr/local/share/fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <cachedir>$tmp/fontconfig</cachedir>
  <selectfont><rejectfont><glob>$(dirname "$amiri")/*</glob></rejectfont></selectfont>
</fontconfig>
EOF
export FONTCONFIG_FILE="$tmp/fonts.conf"
if fc-list | grep -qi amiri; then fail "the private fontconfig still lists Amiri"; fi

# A profile of its own, so that no running LibreOffice is reused.
HOME="$tmp/home" timeout 120 soffice -env:UserInstallation="file://$tmp/profile" --headless --norestore \
  --convert-to pdf --outdir "$tmp/printed" "$docx" >/dev/null 2>&1
printed="$tmp/printed/$(basename "${docx%.docx}").pdf"
[ -s "$printed" ] || fail "LibreOffice made no PDF"
fonts="$(pdffonts "$printed")"
echo "$fonts"
grep -q "Amiri" <<<"$fonts" || fail "the PDF LibreOffice printed uses no Amiri face"
echo "ok: LibreOffice printed with the embedded Amiri"
