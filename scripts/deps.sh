#!/usr/bin/env bash
# Installs the Debian packages the project needs, in two sets:
#   scripts/deps.sh run    what building (Release, no tests) and running the two programs need
#   scripts/deps.sh test   that and what the tests, the format and lint check, the benchmarks and
#                          the fuzzers need, with the end-to-end tests' MCP client (npm ci)
# Without an argument: the test set. Idempotent and quiet when everything is present; refreshes the
# package lists only when something is missing.
set -euo pipefail

set_name=${1:-test}
case "$set_name" in
  run | test) ;;
  *) echo "usage: scripts/deps.sh [run | test]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev libicu-dev nlohmann-json3-dev libboost1.81-dev libssl-dev
  libpoppler-cpp-dev libvips-dev libtesseract-dev tesseract-ocr-swe tesseract-ocr-eng
  libqrencode-dev libzip-dev
  # Long report PDFs are written in parts on several threads and joined into one.
  libqpdf-dev
  qt6-base-dev qt6-pdf-dev qt6-charts-dev qt6-svg-dev qt6-websockets-dev libqt6opengl6-dev
  qt6-translations-l10n adwaita-icon-theme fonts-dejavu-core
  # The desktop hands URLs and e-mail drafts to the desktop's programs.
  xdg-utils
)
if [ "$set_name" = test ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev sqlite3
    xvfb xauth xdotool poppler-utils zbar-tools
    clang-format clang-tidy
    clang libclang-rt-14-dev
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The official MCP client for the end-to-end tests runs under Node.js; Debian's is enough.
if [ "$set_name" = test ] && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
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

[ "$set_name" = test ] || exit 0

# The client's packages, exactly as the lock file pins them.
e2e="$(cd "$(dirname "$0")/.." && pwd)/tests/e2e"
if [ ! -d "$e2e/node_modules" ] || [ "$e2e/package-lock.json" -nt "$e2e/node_modules" ]; then
  echo "deps: installing the MCP client for the end-to-end tests (npm ci)"
  (cd "$e2e" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$e2e/node_modules"
fi
