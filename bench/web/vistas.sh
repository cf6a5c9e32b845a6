#!/usr/bin/env bash
# Every view, sub-tab and search keystroke of each role (resident, president, admin, operator),
# timed in the page on the demo data and on a large customer's data (seeded through the API by
# sembrar-grande.mjs, kept under the build folder for the day and reused), in headless Chromium
# and in the desktop engine (WebKitGTK under Xvfb). Prints the table of views (demo, large,
# window) with the load average. Rerunnable. Binds the fixed ports of the browser tests: run it
# in a network namespace of its own on a shared machine.
#   bench/web/vistas.sh [rounds] [window rounds]    (build dir: TAVELO_BUILD_DIR, default build;
#                                                   VISTAS_SIN_VENTANA=1 skips the window;
#                                                   VISTAS_ROLES=operator,admin measures only those;
#                                                   VISTAS_COMMIT=<commit> measures that commit's page)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVELO_BUILD_DIR:-$root/build}
origen=$build/bin/tavelo-origin
[ -n "${VISTAS_COMMIT:-}" ] && origen=$build/bench/web/tavelo-origin-$VISTAS_COMMIT
if [ -z "${TAVELO_X_SESSION_LOCKED:-}" ]; then
  # The origin target rebuilds dist/ and embeds it, taking the web lock itself while it does.
  cmake --build "$build" --target tavelo-origin tavelo-server tavelo-window-measure >/dev/null
  if [ -n "${VISTAS_COMMIT:-}" ] && [ ! -x "$origen" ]; then
    # That commit's page served by this build's origin code (see pagina-antes.sh), kept by commit.
    tmp=$(mktemp -d)
    (cd "$root" && source bench/web/pagina-antes.sh && pagina_antes "$VISTAS_COMMIT" "$tmp" "$build")
    cp "$tmp/tavelo-origin-antes" "$origen"
    rm -rf "$tmp"
  fi
fi
ventana=()
if [ -z "${VISTAS_SIN_VENTANA:-}" ]; then
  # A throwaway X display (and the web lock: the origin and back end bind fixed ports).
  source "$root/tests/desktop/x_session.sh" "$0" "$@"
  ventana=(--ventana "$build/bin/tavelo-window-measure")
  run() { "$@"; }
else
  run() { flock /tmp/tavelo-web.lock "$@"; }
fi
cd "$root"
solo=()
[ -n "${VISTAS_ROLES:-}" ] && solo=(--solo "$VISTAS_ROLES")
TAVELO_BIN_DIR="$build/bin" run node bench/web/vistas.mjs --rondas "${1:-3}" --rondas-ventana "${2:-1}" \
  --origen "$origen" --build "$build" "${ventana[@]}" "${solo[@]}"
