#!/usr/bin/env bash
# Sets everything up, builds everything (the program, its tests and
# benchmarks), and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build_dir="${QD_BUILD_DIR:-$root/build}"
ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" "$@"
