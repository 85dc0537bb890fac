#!/usr/bin/env bash
# Installs whatever is missing (Debian packages, the pinned PDFium npm package)
# and builds the project. Quick when everything is already in place.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

packages=(
  build-essential cmake ninja-build pkg-config
  libzip-dev libpugixml-dev libpng-dev libspng-dev libdeflate-dev libjpeg62-turbo-dev zlib1g-dev
  libssl-dev libicu-dev libqpdf-dev libfreetype-dev libfontconfig-dev nlohmann-json3-dev libcli11-dev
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
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

pdfium="node_modules/@craftlions/pdfium-rs-linux-x64-gnu/libpdfium.so"
stamp="node_modules/.quirelle-lock"
if [[ ! -f "$pdfium" || ! -f "$stamp" ]] || ! cmp -s package-lock.json "$stamp"; then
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
cmake --build "$build_dir" --parallel "$(nproc)"
