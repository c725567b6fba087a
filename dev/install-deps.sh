#!/usr/bin/env bash
# Installs everything the shell needs to build, run and be tested (Debian).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y \
  build-essential cmake pkg-config \
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libjavascriptcoregtk-4.1-dev \
  libsecret-1-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libicu-dev libdbus-1-dev \
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools gcr openbox imagemagick x11-utils wmctrl xdotool \
  glib-networking gsettings-desktop-schemas \
  iproute2 util-linux debianutils procps openssl ca-certificates curl python3 nodejs
