#!/usr/bin/env bash
# The installer under Wine, as a user would meet it silently: install without
# administrator rights, find the program, its Start-menu entry and its "Open
# with" entries, render the sample with the installed program, uninstall,
# and find all of it gone. Expects scripts/windows/package.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -n "${WINEPREFIX:-}" ] || source scripts/windows/wine-env.sh
setup=$(ls dist/lumaproof-*-win64-setup.exe | head -1)
fail() { echo "installer: $*" >&2; exit 1; }

wine "$setup" /S
appdata=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
dir=$(winepath -u "$appdata\\Programs\\Lumaproof")
[ -f "$dir/lumaproof.exe" ] || fail "no program in $dir"
[ -f "$dir/说明.txt" ] || fail "no read-me"
ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Lumaproof*.lnk >/dev/null ||
  fail "no Start-menu entry"
for ext in .ai .pdf; do
  wine reg query "HKCU\\Software\\Classes\\$ext\\OpenWithList\\lumaproof.exe" >/dev/null 2>&1 || fail "no Open with for $ext"
  # The default program is not taken over. The answer is read whole before
  # matching: grep -q stops reading at the match, reg could die of SIGPIPE,
  # and with pipefail a taken-over type would pass. No key is no default.
  default=$(wine reg query "HKCU\\Software\\Classes\\$ext" /ve 2>/dev/null || true)
  if grep -qi lumaproof <<<"$default"; then fail "took $ext over"; fi
done
out=$(mktemp -d /tmp/lp-installed.XXXXXX)
wine "$dir/lumaproof.exe" --render samples/sample.pdf "$out/sample.png" 800 || fail "the installed program did not render"
head -c 2 "$out/sample.png.txt" | grep -q ok || fail "report: $(cat "$out/sample.png.txt")"
rm -rf "$out"

# _?= keeps the uninstaller in place, so it ends before we look.
wine "$dir/uninstall.exe" /S "_?=$(winepath -w "$dir")"
rm -f "$dir/uninstall.exe" && rmdir "$dir" 2>/dev/null || true
[ ! -e "$dir/lumaproof.exe" ] || fail "program left after uninstall"
if wine reg query "HKCU\\Software\\Classes\\.pdf\\OpenWithList\\lumaproof.exe" >/dev/null 2>&1; then
  fail "Open with entry left after uninstall"
fi
if ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Lumaproof*.lnk >/dev/null 2>&1; then
  fail "Start-menu entry left after uninstall"
fi
echo "installer: silent install, run and uninstall under Wine all fine"
