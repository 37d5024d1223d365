#!/usr/bin/env bash
# Installs the built program with its menu entry and icon, and offers it for
# PDF and Illustrator files (.ai is application/illustrator in shared-mime-info;
# older .ai files are application/postscript). Run by hand as root after
# scripts/build.sh; PREFIX defaults to /usr/local.
set -euo pipefail
cd "$(dirname "$0")/.."
prefix="${PREFIX:-/usr/local}"
install -D -m 755 build/lumaproof "$prefix/bin/lumaproof"
# The exact mode's Poppler module, where the program looks for it when it
# is not beside it.
if [ -f build/lumaproof-poppler.so ]; then
  install -D -m 644 build/lumaproof-poppler.so "$prefix/lib/lumaproof/lumaproof-poppler.so"
fi
install -D -m 644 dist/lumaproof.desktop "$prefix/share/applications/lumaproof.desktop"
install -D -m 644 dist/lumaproof.svg "$prefix/share/icons/hicolor/scalable/apps/lumaproof.svg"
# The caches are refreshed when their tools are present; menus also pick the
# files up on their own at the next login.
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$prefix/share/applications"
fi
if command -v gtk-update-icon-cache >/dev/null && [ -f "$prefix/share/icons/hicolor/index.theme" ]; then
  gtk-update-icon-cache -q -t "$prefix/share/icons/hicolor"
fi
