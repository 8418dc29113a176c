#!/usr/bin/env bash
# The desktop window played as a person plays it, on a virtual X screen with a real mouse and keyboard
# (xdotool): the window's first size, a click on the first tutorial board, a click in a resized window,
# the exit question after Escape, and closing the window, each checked in the save file.
# usage: walk.sh KELVARO WORK_DIR      exit 77 when xvfb-run or xdotool is missing (skipped)
set -u
game=$1 work=$2

if [ -z "${KELVARO_WALK_INSIDE:-}" ]; then
  for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  export KELVARO_WALK_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$@"
fi

# The window, not a headless stand-in; the sound is whatever this machine has (nothing, on CI).
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
rm -rf "$work"
mkdir -p "$work/data"
# The player's own settings of this machine never reach the game under test.
export XDG_CONFIG_HOME="$work/config"
data="$work/data/data"
err="$work/stderr.txt"
: > "$err"
ours=()
finish() {
  local p
  for p in "${ours[@]}"; do kill "$p" 2>/dev/null; done
}
trap finish EXIT
fail() {
  echo "FAIL: $*"
  [ -s "$err" ] && sed 's/^/  game stderr: /' "$err"
  exit 1
}
note() { echo "-- $*"; }

# A window manager makes the window a managed one, as on a desktop; without one closing is a SIGTERM,
# which SDL turns into the same quit event as the close button.
wm=0
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  ours+=($!)
  wm=1
  sleep 0.5
fi

# Polls a shell condition for up to SECONDS.
wait_until() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  until eval "$@"; do
    ((SECONDS >= end)) && return 1
    sleep 0.1
  done
}
saved() { sed -n "s/^$1=//p" "$data" 2>/dev/null; }

gpid=0 win=0
start_game() {
  "$game" --data "$work/data" --set test_mode=1 --set server_directory=http://127.0.0.1:9/ \
    >>"$work/stdout.txt" 2>>"$err" &
  gpid=$!
  ours+=("$gpid")
  win=$(timeout 10 xdotool search --sync --onlyvisible --pid "$gpid" 2>/dev/null | head -1)
  [ -n "$win" ] || fail "no window appeared"
  xdotool windowfocus --sync "$win" 2>/dev/null
}
# Waits for the game to end by itself and checks its exit code.
game_ends() {
  wait_until 10 '! kill -0 $gpid 2>/dev/null' || fail "the game is still running: $1"
  wait "$gpid"
  local rc=$?
  [ "$rc" = 0 ] || fail "the game ended with $rc: $1"
}
geometry() { xdotool getwindowgeometry --shell "$win" | sed -n "s/^$1=//p"; }
# Clicks at a point of the 800x480 screen, through the letterbox of the window's size now.
click_logical() {
  local w h
  w=$(geometry WIDTH) h=$(geometry HEIGHT)
  read -r x y < <(awk -v w="$w" -v h="$h" -v lx="$1" -v ly="$2" 'BEGIN {
    s = w / 800 < h / 480 ? w / 800 : h / 480
    printf "%d %d\n", (w - 800 * s) / 2 + lx * s, (h - 480 * s) / 2 + ly * s }')
  xdotool mousemove --window "$win" "$x" "$y" click 1
}

note "first start: the window at its size, the first tutorial board closed with the mouse"
start_game
[ "$(geometry WIDTH)x$(geometry HEIGHT)" = 800x480 ] || fail "the window is $(geometry WIDTH)x$(geometry HEIGHT)"
# The first board saves the raised tutorial when it comes up; closing it brings up the second, which saves again.
wait_until 10 '[ "$(saved tutorial)" = 1 ]' || fail "the first tutorial board was never saved (tutorial=$(saved tutorial))"
sleep 1
click_logical 400 400
wait_until 5 '[ "$(saved tutorial)" = 2 ]' || fail "a click on OK did not close the first board (tutorial=$(saved tutorial))"
sleep 1
click_logical 400 400
sleep 1

note "Escape: the exit question saves when it opens, its yes ends the game"
before=$(saved date_exit)
xdotool key Escape
wait_until 5 '[ "$(saved date_exit)" != "$before" ]' || fail "Escape did not bring up the exit question with its save"
sleep 1.5
click_logical 500 400
game_ends "after the exit question's yes"

note "second start: a resized window keeps the letterbox, and the run button takes the click"
start_game
xdotool windowsize --sync "$win" 1200 600 2>/dev/null || xdotool windowsize "$win" 1200 600
wait_until 5 '[ "$(geometry WIDTH)x$(geometry HEIGHT)" = 1200x600 ]' || fail "the window did not take the new size"
sleep 1

note "a minimised window saves, and plays on once shown again"
sleep 1.1
before=$(saved date_exit)
if ((wm)); then
  xdotool windowminimize --sync "$win" 2>/dev/null || xdotool windowminimize "$win"
else
  xdotool windowunmap --sync "$win"
fi
wait_until 5 '[ "$(saved date_exit)" != "$before" ]' || fail "hiding the window did not save"
sleep 0.5
if ((wm)); then
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowmap --sync "$win"
else
  xdotool windowmap --sync "$win"
fi
xdotool windowfocus --sync "$win" 2>/dev/null
sleep 0.5
# The home page's run button; the run's first tutorial board saves as soon as the fighter stands ready.
click_logical 610 300
wait_until 10 '[ "$(saved tutorial)" = 3 ]' || fail "the click in the resized window missed the run button (tutorial=$(saved tutorial))"
sleep 0.5

note "closing the window saves first"
before=$(saved date_exit)
sleep 0.2
if ((wm)); then
  xdotool windowfocus --sync "$win" 2>/dev/null
  xdotool key alt+F4
else
  kill -TERM "$gpid"
fi
game_ends "after closing the window"
[ "$(saved date_exit)" != "$before" ] || fail "closing the window did not save"

# Without a sound device the game starts muted and says nothing of it.
if [ ! -d /dev/snd ] && grep -q "ALSA lib" "$err"; then fail "ALSA complained on stderr"; fi
note "passed"
