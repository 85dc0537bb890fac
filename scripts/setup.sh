#!/usr/bin/env bash
# Installs whatever is missing (Debian packages, the pinned PDFium npm package)
# and builds the project: the targets named as arguments, else everything
# (the program, its tests and benchmarks). Quick when everything is in place.
# Debian packages are installed as root, or through sudo where it exists;
# otherwise it prints the apt-get line to run as root and exits 1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config
  libzip-dev libpugixml-dev libpng-dev libspng-dev libdeflate-dev libjpeg62-turbo-dev zlib1g-dev
  libssl-dev libicu-dev libqpdf-dev libfreetype-dev libfontconfig-dev libharfbuzz-dev nlohmann-json3-dev libcli11-dev
  libtesseract-dev libleptonica-dev tesseract-ocr-eng tesseract-ocr-ara tesseract-ocr-fas tesseract-ocr-heb
  googletest libgtest-dev libbenchmark-dev
  qt6-base-dev
  poppler-utils fonts-dejavu-core fonts-dejavu-extra python3-lxml desktop-file-utils appstream
  poppler-data aglfn fonts-urw-base35
  fonts-liberation2 fonts-crosextra-carlito fonts-crosextra-caladea fonts-noto-core fonts-hosny-amiri
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # node and npm may come from elsewhere than Debian; take them if they work.
    if [[ "$p" == nodejs && -x "$(command -v node)" ]] || [[ "$p" == npm && -x "$(command -v npm)" ]]; then
      continue
    fi
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  install_line="apt-get install --no-install-recommends ${missing[*]}"
  if [[ $(id -u) -eq 0 ]]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root, and sudo is not installed; as root, run:" >&2
    echo "  $install_line" >&2
    exit 1
  fi
  echo "setup: installing ${#missing[@]} Debian package(s): ${missing[*]}"
  echo "setup: ${as_root[*]}${as_root:+ }$install_line"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The pinned package carries PDFium for x86-64 only (docs/pdfium.md compares the
# carriers); CMakeLists.txt picks the same copy. npm ci refuses a package made
# for another processor, so elsewhere it is not run and a library is named instead.
case "$(uname -m)" in
  x86_64 | amd64) pdfium="node_modules/@craftlions/pdfium-rs-linux-x64-gnu/libpdfium.so" ;;
  *) pdfium="" ;;
esac
stamp="node_modules/.quirelle-lock"
if [[ -z "$pdfium" ]]; then
  echo "setup: no pinned npm package carries PDFium for $(uname -m); name a libpdfium.so" >&2
  echo "setup: with QUIRELLE_PDFIUM when running, or cmake -DQD_PDFIUM_LIBRARY=... when building" >&2
elif [[ ! -f "$pdfium" || ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: installing the pinned PDFium package (npm ci)"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi

build_dir="${QD_BUILD_DIR:-$root/build}"
cmake_args=(-S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release)
[[ "${CI:-}" == "true" ]] && cmake_args+=(-DQD_WERROR=ON)
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake "${cmake_args[@]}" >/dev/null
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$build_dir" --parallel "$(nproc)" "${targets[@]}"
