# Sourced by the Windows test scripts: a Wine prefix of the build's own, an
# X server of our own for it (Wine's windows and Qt's windows platform plug-in
# need a display, even where nothing is shown) and one persistent wineserver,
# started with its output detached: ctest hangs when the first test starts
# Wine's background services with ctest's output inherited.
# Leaves WINEPREFIX, DISPLAY and friends exported; everything stops on exit.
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

lp_display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then lp_display=$n; break; fi
done
Xvfb ":$lp_display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 </dev/null &
LP_XVFB_PID=$!
export DISPLAY=":$lp_display"
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$lp_display" ] && break; sleep 0.1; done

lp_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$LP_XVFB_PID" >/dev/null 2>&1 || true
}
trap lp_wine_stop EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # The usual UI fonts; Chinese comes from fonts-noto-cjk through fontconfig.
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
fi
wineserver -p >/dev/null 2>&1 </dev/null &
sleep 1
