#!/usr/bin/env bash
# Installs, as root on Debian 12, the packages the build, the tests and the
# window need; does nothing when they are all present.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qtbase5-dev libqt5gui5 libpoppler-qt5-dev zlib1g-dev libjpeg62-turbo-dev
  libgtest-dev
  fonts-noto-cjk qttranslations5-l10n
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
