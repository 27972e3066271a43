#!/usr/bin/env bash
# Runs a desktop test program on a private Xvfb display with a window manager, unless a
# display is already given in LUMORA_TEST_DISPLAY.  Every helper process has a time limit.
set -u
# GTK and its libraries keep one-time allocations until the end.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
if [ -n "${LUMORA_TEST_DISPLAY:-}" ]; then
  DISPLAY="$LUMORA_TEST_DISPLAY" exec timeout 1500 "$@"
fi
# A private temporary folder for the tests' files: a file chooser that a test types a path into
# lists each folder on the way, and a shared /tmp of a thousand entries makes every key slow.
scratch=$(mktemp -d) && export TMPDIR="$scratch"
# The server picks a free display itself and says which: two runs that start together cannot
# both take the same number.
number=$(mktemp)
timeout 1700 Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
xvfb=$!
# Polled under one generous limit: a busy machine can take long to start it.
for _ in $(seq 1 6000); do [ -s "$number" ] && break; sleep 0.05; done
n=$(head -n 1 "$number")
rm -f "$number"
if [ -z "$n" ]; then
  echo "with_display: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
  exit 1
fi
export DISPLAY=":$n"
export GSETTINGS_BACKEND=memory GDK_BACKEND=x11 NO_AT_BRIDGE=1
timeout 1700 openbox >/dev/null 2>&1 &
wm=$!
# Windows mapped before the window manager runs are never managed: wait until it says it is up.
for _ in $(seq 1 6000); do
  timeout 20 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
timeout 1500 "$@"
rc=$?
kill "$wm" "$xvfb" 2>/dev/null
wait 2>/dev/null
[ -n "${scratch:-}" ] && rm -rf "$scratch"
exit $rc
