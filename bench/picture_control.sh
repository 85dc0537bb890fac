#!/usr/bin/env bash
# The control for the layout figures of scripts/fidelity_corpus.sh: each corpus
# PDF written as a Word file of pictures only (every page's picture as the
# converter renders it, no text), laid out by LibreOffice and compared with the
# PDF by the same tool. A converted file is judged against its control's SSIM.
#
#   bench/picture_control.sh [BUILD_DIR] [OUT_DIR] [PAGES]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/out/picture-control}"
pages="${3:-8}"
corpus="${QD_CORPUS_DIR:-$root/../shared/corpus}"
tools="${QD_TOOLS_DIR:-$root/../shared/tools}"
mkdir -p "$out"
"$build/bench/page_timing" --max-pages "$pages" --out "$out" "$corpus"/d*.pdf >"$out/timing.txt"
printf '%-12s %6s %6s\n' file ssim inkF1
for pdf in "$corpus"/d*.pdf; do
  name="$(basename "$pdf" .pdf)"
  if [[ ! -f "$out/$name.docx" ]]; then
    printf '%-12s not written (see %s)\n' "${name:0:12}" "$out/timing.txt"
    continue
  fi
  summary="$(timeout 900 /usr/bin/python3 "$tools/fidelity.py" "$pdf" "$out/$name.docx" --pages "$pages" \
    --json "$out/$name.json" 2>/dev/null | tail -1)" || summary=""
  ssim="$(sed -nE 's/.*visual ssim ([0-9.]+).*/\1/p' <<<"$summary")"
  ink="$(sed -nE 's/.*ink-F1 ([0-9.]+).*/\1/p' <<<"$summary")"
  printf '%-12s %6s %6s\n' "${name:0:12}" "${ssim:--}" "${ink:--}"
done
