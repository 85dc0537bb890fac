#!/usr/bin/env bash
# Sets everything up, builds the program, and converts the given PDFs next to
# themselves (or into the folder given with -o DIR). Any option of
# `quirelle-davoz convert` may be passed. Without arguments it converts the
# sample PDF in examples/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Only the program: a first conversion need not wait for the tests and benchmarks.
"$root/scripts/setup.sh" quirelle-davoz >&2
build_dir="${QD_BUILD_DIR:-$root/build}"
if (($# == 0)); then
  set -- "$root/examples/sample.pdf"
fi
exec "$build_dir/quirelle-davoz" convert "$@"
