#!/usr/bin/env bash
# Lays out every corpus file's Word file in LibreOffice and compares it with
# the PDF (../shared/tools/fidelity.py): one line per file with SSIM, ink F1,
# ghost and doubled text. Takes many minutes, so it is not part of the tests;
# run it before and after a change to geometry, fonts or layout, and look at
# the renders (fidelity.py --keep) of any file whose figures move.
#
#   scripts/fidelity_corpus.sh [BINARY] [OUT_DIR] [PAGES]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin="${1:-$root/build/quirelle-davoz}"
out="${2:-$root/out/fidelity}"
pages="${3:-8}"
corpus="${QD_CORPUS_DIR:-$root/../shared/corpus}"
tools="${QD_TOOLS_DIR:-$root/../shared/tools}"
mkdir -p "$out"
printf '%-12s %6s %6s %7s %7s %6s\n' file ssim inkF1 ghost doubled boxes
for pdf in "$corpus"/d*.pdf; do
  name="$(basename "$pdf" .pdf)"
  if ! "$bin" convert -o "$out" "$pdf" >"$out/$name.log" 2>&1; then
    printf '%-12s not converted (see %s)\n' "${name:0:12}" "$out/$name.log"
    continue
  fi
  summary="$(timeout 900 /usr/bin/python3 "$tools/fidelity.py" "$pdf" "$out/$name.docx" --pages "$pages" \
    --json "$out/$name.json" 2>/dev/null | tail -1)" || summary=""
  ssim="$(sed -nE 's/.*visual ssim ([0-9.]+).*/\1/p' <<<"$summary")"
  ink="$(sed -nE 's/.*ink-F1 ([0-9.]+).*/\1/p' <<<"$summary")"
  ghost="$(sed -nE 's/.*ghost ([0-9.]+) doubled.*/\1/p' <<<"$summary")"
  doubled="$(sed -nE 's/.*doubled ([0-9.]+).*/\1/p' <<<"$summary")"
  boxes="$(sed -nE 's/.*\| ([0-9]+) txbx.*/\1/p' <<<"$summary")"
  printf '%-12s %6s %6s %7s %7s %6s\n' "${name:0:12}" "${ssim:--}" "${ink:--}" "${ghost:--}" "${doubled:--}" "${boxes:--}"
done
