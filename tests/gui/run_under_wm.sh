#!/usr/bin/env bash
# Runs the window's tests that need a real X server with a window manager (the close requests
# a desktop user sends: title bar, taskbar, Alt+F4) under Xvfb and openbox, on a display of
# their own. Usage: run_under_wm.sh WINDOW_TEST [gtest arguments]. Exits 77 (skipped) when
# Xvfb, openbox, wmctrl or xdotool is not installed (scripts/install-deps.sh installs them).
set -u
test_binary=$1
shift
for tool in Xvfb openbox wmctrl xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts connections; openbox then
# takes it. Either can fail to come up on a loaded machine (once seen: openbox found no display
# although Xvfb had written its number), so the pair is started up to three times.
start_display() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(tr -d '\n' <"$work/display")"
  local ready=
  for _ in $(seq 1 200); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && ready=1 && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$ready" ] || return 1
  HOME="$work" openbox >"$work/openbox.log" 2>&1 &
  wm=$!
  for _ in $(seq 1 200); do
    wmctrl -m >/dev/null 2>&1 && return 0
    kill -0 "$wm" 2>/dev/null || break
    sleep 0.05
  done
  return 1
}

stop_display() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  wm=
  xvfb=
}

started=
for attempt in 1 2 3; do
  if start_display; then
    started=1
    break
  fi
  echo "attempt $attempt: the display or its window manager did not start"
  echo "-- Xvfb:"; cat "$work/xvfb.log"
  [ -f "$work/openbox.log" ] && { echo "-- openbox:"; cat "$work/openbox.log"; }
  stop_display
done
[ -n "$started" ] || exit 1

# In the sanitizer build: what libdbus keeps for the process's life is no leak of ours.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$0")/lsan-xcb.supp"
QT_QPA_PLATFORM=xcb CPS_WM_TEST=1 "$test_binary" --gtest_filter='*WindowManager*' "$@"
