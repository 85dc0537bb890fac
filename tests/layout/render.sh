#!/bin/sh
# Regenerates the fixtures' PDFs from their sources with Debian's LibreOffice
# (libreoffice-writer, fonts-hosny-amiri, fonts-liberation2, fonts-dejavu).
# The PDFs are committed, so the test never needs to make them.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in justified headed inline-code raised; do
  soffice -env:UserInstallation="file://$work/lo-profile" --headless \
    --convert-to pdf --outdir "$work" "$here/$name.fodt" >/dev/null
  cp "$work/$name.pdf" "$here/$name.pdf"
done
