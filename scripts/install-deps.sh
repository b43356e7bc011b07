#!/usr/bin/env bash
# Installs the Debian packages Vireola needs: `install-deps.sh run` what building and running the
# player need (scripts/run.sh), `install-deps.sh` that and what the tests, benchmarks and fuzzing need
# besides. Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

run=(
  # building
  build-essential cmake ninja-build pkg-config
  # libraries the components call
  libsqlite3-dev libtinyxml-dev libpugixml-dev libtag1-dev zlib1g-dev libmpg123-dev
  libcurl4-openssl-dev libssl-dev libasound2-dev libavcodec-dev
  libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev
  libx11-dev libxext-dev libxrandr-dev libxfixes-dev libfontconfig-dev
  # the desktop's default applications (the settings window's default-player box)
  xdg-utils
  # the file chooser helper (vireola-filechooser)
  libgtk-3-dev
  # Chinese, Japanese and Korean lyrics in the desktop lyric
  fonts-noto-cjk
  # the web page helper vireola-webhost (WebKitGTK with GTK 3; its sandbox needs bubblewrap and
  # xdg-dbus-proxy)
  libwebkit2gtk-4.1-dev bubblewrap xdg-dbus-proxy
  # drawing the skin's pictures at build time
  librsvg2-bin
)

tests=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the loopback fake of the online service and its TLS test certificate
  libcpp-httplib-dev openssl
  # X servers and input of the tests' own, compositing managers, a session bus
  xvfb libxtst-dev xcompmgr picom dbus-daemon
  # an independent reader of written Windows Media audio files (ffprobe)
  ffmpeg
  # a window manager of a plain desktop, which stacks, frames and focuses the windows
  openbox
  # fuzzing (scripts/fuzz.sh): clang and its libFuzzer
  clang libclang-rt-14-dev
  # real desktop peers: GTK 3 and Qt 5 drag sources, a GTK tray
  python3-gi gir1.2-gtk-3.0 python3-pyqt5 trayer
)

case "${1:-all}" in
  run) packages=("${run[@]}") ;;
  all) packages=("${run[@]}" "${tests[@]}") ;;
  *)
    echo "usage: $0 [run|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
