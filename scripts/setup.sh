#!/usr/bin/env bash
# Installs everything needed to build, test and run Brisa on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config git curl openssl libssl-dev
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev qtquickcontrols2-5-dev
  qtwebengine5-dev qtwebengine5-dev-tools libqt5webchannel5-dev libqt5networkauth5-dev
  libqt5svg5-dev libqt5xmlpatterns5-dev qttools5-dev-tools qttranslations5-l10n
  libquazip1-qt5-dev zlib1g-dev
  qml-module-qtquick2 qml-module-qtquick-controls qml-module-qtquick-controls2
  qml-module-qtquick-templates2 qml-module-qtquick-layouts qml-module-qtquick-window2
  qml-module-qtquick-dialogs qml-module-qtquick-privatewidgets qml-module-qtgraphicaleffects
  qml-module-qtmultimedia libqt5multimedia5-plugins qml-module-qtwebengine qml-module-qtwebchannel
  qml-module-qtqml-models2 qml-module-qttest qml-module-qt-labs-settings
  qml-module-qt-labs-platform
  fonts-open-sans python3 python3-fonttools python3-xlib
  xvfb xauth x11-utils imagemagick
  unzip libarchive-tools
)

if [ "${BRISA_SKIP_APT:-0}" != "1" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"
fi

# Node.js comes with the machine; the identity-server peer's packages come from the lock file.
if [ -f tests/peers/oidc/package-lock.json ]; then
  (cd tests/peers/oidc && npm ci --no-audit --no-fund --loglevel=error)
fi
