#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent and quiet when everything is present; refreshes the package lists only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libicu-dev nlohmann-json3-dev libboost1.81-dev libssl-dev
  libpoppler-cpp-dev libvips-dev libtesseract-dev tesseract-ocr-swe tesseract-ocr-eng
  libqrencode-dev libzip-dev
  qt6-base-dev qt6-pdf-dev qt6-charts-dev qt6-svg-dev qt6-websockets-dev libqt6opengl6-dev
  qt6-translations-l10n adwaita-icon-theme
  xvfb xauth xdotool poppler-utils xdg-utils zbar-tools
  fonts-dejavu-core
  clang-tidy
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The official MCP client for the end-to-end tests runs under Node.js; Debian's is enough.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The client's packages, exactly as the lock file pins them.
e2e="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
if [ ! -d "$e2e/node_modules" ] || [ "$e2e/package-lock.json" -nt "$e2e/node_modules" ]; then
  echo "deps: installing the MCP client for the end-to-end tests (npm ci)"
  (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$e2e/node_modules"
fi
