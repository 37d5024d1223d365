# Sourced by the Windows test scripts: a Wine prefix of the build's own, an
# X server of our own for it (Wine's windows and Qt's windows platform plug-in
# need a display, even where nothing is shown) and one persistent wineserver,
# started with its output detached: ctest hangs when the first test starts
# Wine's background services with ctest's output inherited.
# Leaves WINEPREFIX, DISPLAY and friends exported; on exit its X server stops,
# and the wineserver too unless another script still uses the prefix.
LP_ROOT=${LP_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
export WINEPREFIX=$LP_ROOT/build-win/wine
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
# Qt's offscreen and minimal plug-ins hang at start under Wine; the windows
# plug-in works (and shows nothing unless asked). Wine hands WINEQT_* to the
# program as QT_*, so tests that would pick offscreen keep this one.
export WINEQT_QPA_PLATFORM=windows

lp_wine_fail() {
  echo "wine-env.sh: $*" >&2
  return 1
}

lp_display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then lp_display=$n; break; fi
done
[ -n "$lp_display" ] || lp_wine_fail "no free X display between :90 and :140" || return 1
Xvfb ":$lp_display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
LP_XVFB_PID=$!
export DISPLAY=":$lp_display"

# Scripts run side by side in one worktree share its prefix and wineserver,
# and `wineserver -k` ends every program of the prefix: one script's exit
# took the renders and tests of another with it. Each sourcing shell leaves
# its pid here (its own, in a subshell too); the last one still alive ends
# the server.
LP_WINE_USERS=$LP_ROOT/build-win/wine-users
mkdir -p "$LP_WINE_USERS"
lp_wine_user=$BASHPID
: > "$LP_WINE_USERS/$lp_wine_user"

lp_wine_stop() {
  rm -f "$LP_WINE_USERS/$lp_wine_user"
  local user others=0
  for user in "$LP_WINE_USERS"/*; do
    [ -e "$user" ] || continue
    if kill -0 "${user##*/}" 2>/dev/null; then others=1; else rm -f "$user"; fi
  done
  [ "$others" = 1 ] || timeout 30 wineserver -k >/dev/null 2>&1 || true
  kill "$LP_XVFB_PID" >/dev/null 2>&1 || true
}
trap lp_wine_stop EXIT

for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$lp_display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$lp_display" ] || lp_wine_fail "Xvfb did not start on :$lp_display within 10 s" || return 1

# Each step that can hang on a broken Wine set-up has its own time limit, so
# a run stops with a message instead of waiting for CI's.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i >/dev/null 2>&1 </dev/null || lp_wine_fail "wineboot did not make the prefix $WINEPREFIX within 300 s" || return 1
  timeout 120 wineserver -w || lp_wine_fail "Wine's set-up did not finish within 120 s" || return 1
  # The usual UI fonts; Chinese comes from fonts-noto-cjk through fontconfig.
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
wineserver -p >/dev/null 2>&1 </dev/null &
# The first program of a wineserver starts Wine's background services, which
# takes seconds on a busy machine: start them here, not in the first test.
timeout 120 wine cmd.exe /c exit >/dev/null 2>&1 </dev/null || lp_wine_fail "Wine did not run a program within 120 s" || return 1
