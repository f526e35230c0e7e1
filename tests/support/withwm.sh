#!/usr/bin/env bash
# Runs a test program on a display of its own with a window manager (openbox),
# for the tests that depend on real window activation and stacking. The shared
# display of scripts/test stays without one: a window manager there would move
# focus and activation under every other test running in parallel.
#   withwm.sh <program> [arguments...]
# The program sees O4_WINDOW_MANAGER=openbox; its exit status is returned.
set -euo pipefail
work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# An explicit free number, as scripts/test takes its own (see there why not -displayfd).
for _ in $(seq 1 40); do
  n=$(( 100 + RANDOM % 800 ))
  { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    { [ -S "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
    export DISPLAY=":$n"
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
if [ -z "$xvfb_pid" ]; then
  echo "withwm.sh: Xvfb did not start" >&2
  exit 1
fi

# openbox keeps its session and cache files in the folders given here, not
# the user's; --startup runs once it manages the screen.
XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" HOME="$work" \
  openbox --sm-disable --startup "touch $work/ready" >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 1 100); do
  { [ -e "$work/ready" ] || ! kill -0 "$wm_pid" 2>/dev/null; } && break
  sleep 0.1
done
if [ ! -e "$work/ready" ]; then
  echo "withwm.sh: openbox did not start" >&2
  exit 1
fi

export O4_WINDOW_MANAGER=openbox
status=0
"$@" || status=$?
exit "$status"
