#!/bin/sh
# Regenerates the PDFs of this folder from their sources with the Debian
# producers (LibreOffice, Chromium, pango-view, qpdf). The PDFs are committed,
# so the tests never need these tools; run this only after editing a source,
# then check the gold texts against the new renders.
#
#   apt-get install --no-install-recommends libreoffice-writer chromium \
#       pango1.0-tools fonts-hosny-amiri fonts-noto-core qpdf python3
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# LibreOffice keeps its profile apart so that a running office is not reused.
office() {
  soffice -env:UserInstallation="file://$work/lo-profile" --headless \
    --convert-to pdf --outdir "$work" "$1" >/dev/null
}

# Chromium prints an HTML page of this folder, by its name, with a profile of
# its own that is thrown away.
chrome() {
  profile=$(mktemp -d)
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --print-to-pdf="$here/$1.pdf" \
    --no-pdf-header-footer "file://$here/$1.html" 2>/dev/null
  rm -rf "$profile"
}

office "$here/invoice-ar.fodt"
cp "$work/invoice-ar.pdf" "$here/invoice-ar.pdf"

# Lists whose bullets and numbers stand a tab before their items.
office "$here/list-items.fodt"
cp "$work/list-items.pdf" "$here/list-items.pdf"

# Headings set with wide letter spacing.
office "$here/spaced-heading.fodt"
cp "$work/spaced-heading.pdf" "$here/spaced-heading.pdf"

chrome article-ar

# Two columns whose headings, notes and a table's rows stand level with
# paragraph breaks in the other column; a table's header row on a shaded band.
chrome report-columns

# The same in Arabic, right to left: a row of cards over two columns whose
# headings and paragraphs stand level, and a word highlighted on a band.
chrome newsletter-ar

# An invoice: a letterhead beside the invoice's details over two addresses,
# and a table whose rules are drawn cell by cell.
chrome invoice-en

# pango-view draws the lines of its text file as they are, so that file is
# also the gold text of the PDF.
pango-view -q --output="$here/notice-mixed.pdf" --font='Amiri 13' --width=480 \
  --margin=40 --wrap=word --rtl "$here/notice-mixed.txt"

# Pango markup: a word slanted from an upright face (Noto Naskh Arabic has no
# italic), a justified paragraph whose last line holds only Latin words.
pango-view -q --markup --output="$here/notice-slanted.pdf" --font='Noto Naskh Arabic 12' \
  --width=500 --margin=50 --wrap=word --rtl --justify "$here/notice-slanted.markup"

# The landscape page is stored portrait: its drawing turned a quarter to the
# left inside a portrait MediaBox, and /Rotate 90 turning it back for display.
# A viewer shows the same page as LibreOffice's; a converter that ignores
# either half puts every line sideways.
office "$here/turned-page-ar.fodt"
qpdf --qdf --object-streams=disable "$work/turned-page-ar.pdf" "$work/qdf.pdf"
python3 - "$work/qdf.pdf" "$work/turned.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
num = rb'\s*([0-9.]+)'
box = re.compile(rb'/MediaBox \[' + num * 4 + rb'\s*\]')
m = box.search(data)
width, height = m.group(3), m.group(4)          # landscape: width > height
assert float(width) > float(height)
data = box.sub(lambda m: b'/MediaBox [ 0 0 ' + height + b' ' + width + b' ]', data)
page = re.search(rb'%% Page 1\n.*?\d+ 0 obj\n<<(.*?)\n>>', data, re.S)
contents = re.search(rb'/Contents (\d+) 0 R', page.group(1)).group(1)
data = data[:page.end(1)] + b'\n  /Rotate 90' + data[page.end(1):]
# Landscape (x, y) goes to portrait (height - y, x); turned clockwise for
# display, that point lands on (x, y) again.
stream = re.compile(rb'\n' + contents + rb' 0 obj\n<<.*?>>\nstream\n', re.S)
s = stream.search(data)
end = data.index(b'endstream', s.end())
body = data[s.end():end]
body = b'q 0 1 -1 0 ' + height + b' 0 cm\n' + body.rstrip(b'\n') + b'\nQ\n'
data = data[:s.end()] + body + data[end:]
open(sys.argv[2], 'wb').write(data)
PY
fix-qdf "$work/turned.pdf" > "$work/fixed.pdf"
qpdf --object-streams=generate --compress-streams=y --recompress-flate "$work/fixed.pdf" "$here/turned-page-ar.pdf"
