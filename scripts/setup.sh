#!/usr/bin/env bash
# Installs everything the build, the tests and the end-to-end suite need on Debian 12.
# Idempotent: cheap when everything is already present.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config ccache
  libboost1.81-dev libboost-url1.81-dev nlohmann-json3-dev libsodium-dev libbrotli-dev brotli libicu-dev
  libpng-dev libqrencode-dev
  libcurl4-openssl-dev zlib1g-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev minisign python3
  # end-to-end suite (the LAN server's QR code is drawn to PNG and decoded)
  nodejs iproute2 librsvg2-bin zbar-tools
  # the Linux shell backend: windows and web views, tray, session bus (GIO)
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # the shell's end-to-end tests: a display with a window manager, a session bus, a notification
  # server, X tools, screenshots, the test site's certificate
  xvfb xauth openbox xdotool x11-utils dbus dbus-x11 libglib2.0-bin python3-dbusmock imagemagick openssl
  # the pop-up page's tests: a browser, and the colour emoji its card icons are drawn with
  chromium fonts-noto-color-emoji
  # screen sharing's end-to-end tests: another clipboard client
  xclip
  # the Linux desktop services (XTest, DPMS, X-Resource, PulseAudio) and their end-to-end tests
  # (a null-sink Pulse server, pactl, xmodmap)
  libx11-dev libx11-xcb-dev libxtst-dev libxi-dev libxext-dev libxres-dev libxrandr-dev libxfixes-dev libxdamage-dev libpulse-dev pulseaudio pulseaudio-utils x11-xserver-utils
  # presence on Linux: icon and cover-art files (its tests set window icons with xprop, from x11-utils)
  libgdk-pixbuf-2.0-dev
  # the Windows duplication grabber's compile check
  g++-mingw-w64-x86-64-posix
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The end-to-end suite's own packages, exactly as locked.
if [ -f tests/e2e/package-lock.json ]; then
  stamp=tests/e2e/node_modules/.lock-stamp
  if [ ! -f "$stamp" ] || ! cmp -s tests/e2e/package-lock.json "$stamp"; then
    (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
    mkdir -p "$(dirname "$stamp")"
    cp tests/e2e/package-lock.json "$stamp"
  fi
fi
