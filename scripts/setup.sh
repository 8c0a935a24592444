#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# As root it installs them itself; otherwise it prints the command to run.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config libgtest-dev libpcre2-dev libssl-dev openssl libffi-dev libsqlite3-dev libgtk-3-dev python3 nginx tinyproxy dovecot-pop3d python3-aiosmtpd xvfb xauth xdotool xclip imagemagick)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them first:  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
