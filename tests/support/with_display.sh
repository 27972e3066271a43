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
# Starts the server and the window manager on a display of their own; false when either was not
# up within the limit.  The server picks a free display itself and says which: two runs that
# start together cannot both take the same number.
start_display() {
  local number n end=$((SECONDS + 180))
  number=$(mktemp)
  # No key repeat: a test's key is one press, and on a busy machine the tool that types can be
  # held up between a press and its release longer than the repeat delay.
  timeout 1700 Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -r 3>"$number" >/dev/null 2>&1 &
  xvfb=$!
  while [ ! -s "$number" ] && [ "$SECONDS" -lt "$end" ] && kill -0 "$xvfb" 2>/dev/null; do sleep 0.05; done
  n=$(head -n 1 "$number")
  rm -f "$number"
  [ -n "$n" ] || return 1
  export DISPLAY=":$n"
  timeout 1700 openbox >/dev/null 2>&1 &
  wm=$!
  # Windows mapped before the window manager runs are never managed: wait until it says it is up.
  while [ "$SECONDS" -lt "$end" ]; do
    timeout 20 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
export GSETTINGS_BACKEND=memory GDK_BACKEND=x11 NO_AT_BRIDGE=1
xvfb="" wm=""
# A server once seen busy without end while it started (its window manager gone) is started
# afresh, under the same limit each time.
started=false
for attempt in 1 2 3; do
  if start_display; then
    started=true
    break
  fi
  echo "with_display: the X server or its window manager did not start (attempt $attempt)" >&2
  # Killed outright: a server busy without end may never act on a request to end.
  for p in $wm $xvfb; do
    pkill -KILL -P "$p" 2>/dev/null
    kill -KILL "$p" 2>/dev/null
  done
  wait 2>/dev/null
  xvfb="" wm=""
done
if ! $started; then
  rm -rf "$scratch"
  exit 1
fi
timeout 1500 "$@"
rc=$?
kill "$wm" "$xvfb" 2>/dev/null
wait 2>/dev/null
[ -n "${scratch:-}" ] && rm -rf "$scratch"
exit $rc
