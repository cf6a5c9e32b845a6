#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine; quick when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libegl-dev libbrotli-dev libssl-dev libcpp-httplib-dev
  nlohmann-json3-dev libsqlite3-dev libsodium-dev libjpeg62-turbo-dev libpng-dev libwebp-dev libgtest-dev libbenchmark-dev
  xvfb openbox wmctrl x11-utils xdotool imagemagick chromium wrk sqlite3 fonts-noto-color-emoji nginx strace
)
# The page's tools (Vite, ESLint) need Node.js 20.19 or later, and on 22 at least 22.13; keep
# this in step with "engines" in package.json. Debian 12's own nodejs is 18: the build would
# fail far from the cause, so say it here, before installing anything.
node_fits() {  # node_fits <version>, as "v20.19.0" or Debian's "18.19.0+dfsg-6~deb12u2"
  local v=${1#v} major minor
  major=${v%%.*}; v=${v#*.}; minor=${v%%[!0-9]*}
  [[ $major =~ ^[0-9]+$ && $minor =~ ^[0-9]+$ ]] || return 1
  (( (major == 20 && minor >= 19) || (major == 22 && minor >= 13) || major >= 23 ))
}
node_too_old() {  # node_too_old <what was found>
  cat >&2 <<MSG
Tavelo needs Node.js 20.19 or later (on 22, 22.13 or later); found $1.
Debian 12's own nodejs is 18. Install Node.js 22 (LTS) from https://nodejs.org/en/download:
its prebuilt Linux binaries come with npm (put their bin/ folder first on PATH). Then check
that "node --version" prints v22 and run this again.
MSG
  exit 1
}
missing=()
if command -v node >/dev/null 2>&1; then
  found=$(node --version 2>/dev/null || true)
  node_fits "$found" || node_too_old "node ${found:-of unknown version} at $(command -v node)"
else
  offered=$(apt-cache policy nodejs 2>/dev/null | awk '/Candidate:/ {print $2}')
  if [ -n "$offered" ] && [ "$offered" != "(none)" ] && ! node_fits "$offered"; then
    node_too_old "no node, and Debian's nodejs here is $offered"
  fi
  missing+=(nodejs)
fi
# Node from outside Debian usually brings its own npm; Debian's comes apart.
command -v npm >/dev/null 2>&1 || missing+=(npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
  found=$(node --version 2>/dev/null || true)
  node_fits "$found" || node_too_old "node ${found:-missing} after installing Debian's"
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.tavelo-lock; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.tavelo-lock
fi
