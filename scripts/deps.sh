#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine; quick when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libbrotli-dev libssl-dev libcpp-httplib-dev
  nlohmann-json3-dev libsqlite3-dev sqlite3 libsodium-dev libgtest-dev libbenchmark-dev
  xvfb openbox wmctrl x11-utils xdotool imagemagick chromium wrk fonts-noto-color-emoji
)
missing=()
# Node 20 usually comes with its own npm from outside Debian; ask apt only when neither is there.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.tavelo-lock; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.tavelo-lock
fi
