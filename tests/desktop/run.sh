#!/usr/bin/env bash
# The real program under Xvfb with a window manager (openbox): the window "main" opens
# maximized with the title "Tavelo" and shows the page; closing it ends the process with 0;
# a second start finds what the page wrote to local storage in the first, in folders only the
# user can enter; the page's downloads land beside the user's own files without replacing them,
# and the window's notice of them keeps clear of the page's toast and goes with the sign-in that
# made them; dates read day first whatever the system's locale; a taken port stops the program with a clear message; a feature's code that failed to load once
# loads at its next use; under a plain Debian's locale the engine's own texts, the file chooser and
# the page's alert, confirm and prompt boxes speak Spanish. Screenshots land in <build>/test-logs/desktop/.
# Ends with "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVELO_BUILD_DIR:-$root/build}
bin=$build/bin
shots=$build/test-logs/desktop

passed=0; failed=0
check() {  # check <description> <command…>
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok - $what"; return 0; fi
  failed=$((failed + 1)); echo "not ok - $what"; return 1
}
finish() { echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ]; exit $?; }

for b in tavelo tavelo-storage-probe tavelo-download-probe tavelo-origin tavelo-server tavelo-module-retry-probe \
         tavelo-window-texts-probe; do
  [ -x "$bin/$b" ] || { echo "missing $bin/$b (build first)"; failed=1; finish; }
done
mkdir -p "$shots"
source "$root/tests/desktop/x_session.sh" "$0" "$@"

window_id() { wmctrl -l | awk '$4 == "Tavelo" && NF == 4 {print $1; exit}'; }
wait_for_window() {
  for _ in $(seq 200); do wid=$(window_id); [ -n "$wid" ] && return 0; sleep 0.1; done
  return 1
}
# Waits until the window's content shows more than a flat background, then saves it.
wait_for_page() {  # wait_for_page <shot.png>
  for _ in $(seq 100); do
    import -window "$wid" "$1" 2>/dev/null
    [ "$(convert "$1" -format %k info: 2>/dev/null || echo 0)" -gt "${2:-8}" ] && return 0
    sleep 0.2
  done
  return 1
}
maximized() { xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT &&
              xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
close_and_wait() {  # close_and_wait <pid>: closes the window as a user would, gives the exit code
  wmctrl -c Tavelo
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  wait "$1"
}
pixel_at_centre() { convert "$1" -gravity center -crop 1x1+0+0 -format '%[pixel:p{0,0}]' info: 2>/dev/null; }
probe_red="srgb(220,38,38)" probe_green="srgb(22,163,74)"
# Waits until the probe page has painted its verdict; prints the colour at the centre.
wait_for_probe_colour() {  # wait_for_probe_colour <shot.png>
  local c=none
  for _ in $(seq 100); do
    import -window "$wid" "$1" 2>/dev/null
    c=$(pixel_at_centre "$1")
    if [ "$c" = "$probe_red" ] || [ "$c" = "$probe_green" ]; then break; fi
    sleep 0.2
  done
  echo "$c"
}

# 1. The program: maximized, titled, showing the page; closing gives exit code 0. The cache
# folder is left from an older version, open to everyone.
mkdir -p "$XDG_CACHE_HOME/com.oskavent.tavelo" && chmod 755 "$XDG_CACHE_HOME/com.oskavent.tavelo"
"$bin/tavelo" 2>"$work/tavelo.err" &
app=$!
if check "the window \"Tavelo\" appears" wait_for_window; then
  check "the window is maximized" maximized
  check "the window title is exactly \"Tavelo\"" test "$(xprop -id "$wid" _NET_WM_NAME | sed 's/.*= //')" = '"Tavelo"'
  check "the page is painted in the window" wait_for_page "$shots/tavelo-window.png" 30
  import -window root "$shots/tavelo-screen.png" 2>/dev/null
  # Keyboard zoom stays off: the zoom keys leave the settled page as it was (a zoom would
  # move every line of text; a blinking caret changes a few pixels).
  sleep 1; import -window "$wid" "$shots/tavelo-before-zoom-keys.png" 2>/dev/null
  xdotool windowactivate --sync "$wid" key --clearmodifiers ctrl+plus ctrl+plus ctrl+equal 2>/dev/null
  sleep 0.7
  import -window "$wid" "$shots/tavelo-after-zoom-keys.png" 2>/dev/null
  changed=$(compare -metric AE "$shots/tavelo-before-zoom-keys.png" "$shots/tavelo-after-zoom-keys.png" null: 2>&1 || true)
  check "the zoom keys do not zoom the page ($changed pixels changed)" test "${changed%% *}" -lt 2000
  close_and_wait "$app"; code=$?
  check "closing the window ends the process with exit code 0 (got $code)" test "$code" -eq 0
else
  kill "$app" 2>/dev/null
fi
check "the host writes nothing while it runs" test ! -s "$work/tavelo.err" || head -5 "$work/tavelo.err"
check "the web view keeps its storage in \$XDG_DATA_HOME/com.oskavent.tavelo" test -d "$XDG_DATA_HOME/com.oskavent.tavelo"
for folder in "$XDG_DATA_HOME" "$XDG_CACHE_HOME"; do
  mode=$(stat -c %a "$folder/com.oskavent.tavelo" 2>/dev/null)
  check "only the user can enter ${folder##*/}/com.oskavent.tavelo (mode $mode)" test "$mode" = 700
done

# 2. Local storage survives a restart (same shell, origin and folder; a probe page).
for run in first second; do
  "$bin/tavelo-storage-probe" 2>>"$work/probe.err" &
  probe=$!
  colour=none
  wait_for_window && colour=$(wait_for_probe_colour "$shots/storage-$run.png")
  close_and_wait "$probe"; code=$?
  if [ $run = first ]; then
    corner=$(convert "$shots/storage-$run.png" -format '%[pixel:p{30,30}]' info: 2>/dev/null)
    check "the origin is a secure context with service workers (blue corner, got $corner)" test "$corner" = "srgb(37,99,235)"
    check "first start: the page found nothing and wrote its key (red, got $colour)" test "$colour" = "$probe_red"
  else
    check "second start: the page found what the first wrote (green, got $colour)" test "$colour" = "$probe_green"
  fi
  check "the $run probe run ends with exit code 0 (got $code)" test "$code" -eq 0
done

# 3. Downloads: the user's own "Presupuesto 2026.pdf" in home (no download folder is set up)
# keeps its bytes; the document downloaded twice lands beside it as " (1)" and " (2)", the CSV
# template too, nothing partial stays behind. The window's notice takes the foot of the window
# with the page's toast whole above it; a sign-out closes it, and so does a switch of community
# after the operator's download; the last notice opens the folder. The page's driver takes each
# of these steps when F8 is pressed and downloads what it checked in the page, among it that
# under LANG=C.UTF-8 the page's dates read day first.
TAVELO_DEMO_PASSWORD=demo1234 "$bin/tavelo-server" --listen 127.0.0.1:8787 --data "$work/server" --seed-demo \
  >"$work/server.log" 2>&1 &
downloads_backend=$!
pids+=($downloads_backend)
listening() { (exec 3<>/dev/tcp/127.0.0.1/8787) 2>/dev/null; }
for _ in $(seq 300); do listening && break; sleep 0.1; done
own="$HOME/Presupuesto 2026.pdf"
printf 'mis propias cuentas\n' >"$own"
LC_ALL=C.UTF-8 LANG=C.UTF-8 "$bin/tavelo-download-probe" 2>"$work/downloads.err" &
probe=$!
# Landed: each file whole, none still being written (the engine writes "<name>.wkdownload" first).
landed() { [ -s "$HOME/Presupuesto 2026 (1).pdf" ] && [ -s "$HOME/Presupuesto 2026 (2).pdf" ] &&
           compgen -G "$HOME/plantilla_vecinos_*.csv" >/dev/null && ! compgen -G "$HOME/*.wkdownload" >/dev/null; }
for _ in $(seq 600); do landed && break; sleep 0.1; done
corner() { convert "$1" -gravity southwest -crop 1x1+10+10 -format '%[pixel:p{0,0}]' info: 2>/dev/null; }
# The notice: a bar at the foot of the window, whose corner is white without it.
notice_shown() {
  import -window "$wid" "$shots/downloads.png" 2>/dev/null
  [ "$(corner "$shots/downloads.png")" != "srgb(255,255,255)" ]
}
bar=none
if wait_for_window; then
  for _ in $(seq 50); do notice_shown && break; sleep 0.1; done
  check "the window shows a notice of the download" notice_shown && bar=$(corner "$shots/downloads.png")
else
  check "the download probe's window appears" false
fi
# One column of a screenshot, as "y gray" lines from the top.
column() {  # column <shot.png> <x>
  convert "$1" -crop "1x100%+$2+0" +repage -colorspace Gray -depth 8 txt:- 2>/dev/null |
    sed -n 's/^0,\([0-9]*\): (\([0-9.]*\).*/\1 \2/p'
}
# The page's toast (dark, at the foot of the page on the right) stands whole above the notice:
# going up from the notice's top edge, page shows before the toast does. Covered by the notice,
# the toast would go on down into it.
toast_above_notice() {  # toast_above_notice <shot.png>
  import -window "$wid" "$1" 2>/dev/null
  local w h top
  read -r w h < <(convert "$1" -format '%w %h' info: 2>/dev/null)
  # The notice's top edge: up from its corner, left of its text, where its colour ends.
  top=$(column "$1" 3 | sort -rn | awk -v from=$((h - 11)) '$1 > from {next} n++ == 0 {g = $2} $2 != g {print $1 + 1; exit}')
  column "$1" $((w - 30)) | sort -rn | awk -v top="${top:-0}" '
    $1 >= top {next}
    $2 < 80 {dark++; next}
    dark {exit}
    {gap++}
    END {exit !(gap >= 8 && dark >= 20)}'
}
for _ in $(seq 100); do toast_above_notice "$shots/downloads-toast.png" && break; sleep 0.2; done
check "the page's toast shows whole above the notice" toast_above_notice "$shots/downloads-toast.png"
check "the user's own file keeps its bytes" test "$(cat "$own")" = "mis propias cuentas"
check "the document downloaded twice lands beside it as (1) and (2) (found: $(ls "$HOME" | paste -sd '|'))" landed
check "both copies hold the document" cmp -s "$HOME/Presupuesto 2026 (1).pdf" "$HOME/Presupuesto 2026 (2).pdf"
check "the copies are the PDF" grep -q '^%PDF' "$HOME/Presupuesto 2026 (1).pdf"
# The driver's next step; the page has the keyboard (no button of the window was clicked yet).
next_step() { xdotool windowactivate --sync "$wid" key --clearmodifiers F8 2>/dev/null; }
notice_gone() {  # notice_gone <shot.png>: the notice's colour has left the corner
  for _ in $(seq 150); do
    import -window "$wid" "$1" 2>/dev/null
    [ "$(corner "$1")" != "$bar" ] && return 0
    sleep 0.2
  done
  return 1
}
next_step
check "a sign-out closes the notice" notice_gone "$shots/downloads-signed-out.png"
for _ in $(seq 600); do [ -s "$HOME/Presupuesto 2026 (3).pdf" ] && notice_shown && break; sleep 0.1; done
check "the operator's download shows its notice" notice_shown
next_step
check "a switch of community closes the notice" notice_gone "$shots/downloads-switched.png"
next_step
results=$HOME/sonda-resultados.txt
for _ in $(seq 600); do [ -s "$results" ] && break; sleep 0.1; done
check "the page's driver reports its checks" test -s "$results"
while IFS= read -r line; do
  check "in the page: ${line#* - }" test "${line%% - *}" = ok
done < <(cat "$results" 2>/dev/null)
for _ in $(seq 50); do notice_shown && break; sleep 0.1; done
# The notice's "Abrir carpeta" (right of its close button at the window's foot) opens the folder
# with the desktop's folder handler, here a stand-in that notes what it was given.
printf '#!/bin/sh\necho "$1" >"%s/opened"\n' "$work" >"$work/opener" && chmod +x "$work/opener"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '[Desktop Entry]\nType=Application\nName=Opener\nExec=%s %%u\nMimeType=inode/directory;\n' "$work/opener" \
  >"$XDG_DATA_HOME/applications/opener.desktop"
printf '[Default Applications]\ninode/directory=opener.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"
size=$(xwininfo -id "$wid" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
xdotool mousemove --window "$((wid))" $((${size% *} - 118)) $((${size#* } - 26)) click 1
for _ in $(seq 100); do [ -s "$work/opened" ] && break; sleep 0.1; done
check "\"Abrir carpeta\" opens the download folder (got $(cat "$work/opened" 2>/dev/null))" \
  grep -qx "\(file://\)\?$HOME/\?" "$work/opened"
left=$(cd "$HOME" && ls | grep -v -e '^Presupuesto 2026\( ([123])\)\?\.pdf$' -e '^plantilla_vecinos_[a-z]*\.csv$' \
  -e '^sonda-resultados\.txt$')
check "nothing else is left in the folder (${left:-nothing})" test -z "$left"
close_and_wait "$probe"; code=$?
check "the download run ends with exit code 0 (got $code)" test "$code" -eq 0
kill "$downloads_backend"; wait "$downloads_backend" 2>/dev/null

# 4. Another program on the origin's port: a clear fatal message and exit code 101, no window.
"$bin/tavelo-origin" >/dev/null 2>&1 &
other=$!
pids+=($other)
sleep 0.3
"$bin/tavelo" 2>"$work/taken.err"; code=$?
check "with the port taken the program exits with 101 (got $code)" test "$code" -eq 101
check "and says the port is in use" grep -q "port 18470 on 127.0.0.1 is already in use" "$work/taken.err"
kill "$other"; wait "$other" 2>/dev/null

# 5. A feature's code that failed to load once loads at its next use (the engine remembers a
# failed module for its address); a probe serves the real page and fails one chunk once.
TAVELO_DEMO_PASSWORD=desktop-probe "$bin/tavelo-server" --listen 127.0.0.1:8787 --data "$work/server-retry" --seed-demo \
  --page-origin http://tavelo.localhost:18470 >"$work/server-retry.log" 2>&1 &
backend=$!
pids+=($backend)
for _ in $(seq 300); do listening && break; sleep 0.1; done
for feature in polls settings; do
  "$bin/tavelo-module-retry-probe" "$feature" vecino1@demo.test desktop-probe "Comunidad de Propietarios Los Olivos" \
    >"$work/retry-$feature.out" 2>>"$work/retry.err"
  check "a failed load of the $feature code is fetched again and loads" test $? -eq 0 || cat "$work/retry-$feature.out" "$work/retry.err"
done
kill "$backend"; wait "$backend" 2>/dev/null

# 6. Under LANG=C.UTF-8, as on a plain Debian: the validation messages, the file chooser and the
# page's confirm, prompt and alert boxes, read by a probe inside the program; a screenshot of the
# confirm box while it is open.
texts=$work/texts
mkdir -p "$texts"
env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=C.UTF-8 "$bin/tavelo-window-texts-probe" "$texts" \
  >"$texts/checks" 2>"$work/texts.err" &
probe=$!
for _ in $(seq 1200); do { [ -e "$texts/confirm-shown" ] || ! kill -0 "$probe" 2>/dev/null; } && break; sleep 0.1; done
sleep 0.5
import -window root "$shots/confirm-box.png" 2>/dev/null
touch "$texts/confirm-seen"
for _ in $(seq 1200); do kill -0 "$probe" 2>/dev/null || break; sleep 0.1; done
kill "$probe" 2>/dev/null
wait "$probe"; code=$?
check "the texts probe ends with exit code 0 (got $code)" test "$code" -eq 0 || head -5 "$work/texts.err"
while IFS= read -r line; do
  check "under LANG=C.UTF-8: ${line#* - }" test "${line%% - *}" = ok
done <"$texts/checks"

finish
