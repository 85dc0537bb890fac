#!/bin/sh
# Regenerates justified.pdf from its source with Debian's LibreOffice
# (libreoffice-writer, fonts-hosny-amiri, fonts-liberation2). The PDF is
# committed, so the test never needs to make it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
soffice -env:UserInstallation="file://$work/lo-profile" --headless \
  --convert-to pdf --outdir "$work" "$here/justified.fodt" >/dev/null
cp "$work/justified.pdf" "$here/justified.pdf"
