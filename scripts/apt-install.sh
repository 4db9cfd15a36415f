#!/usr/bin/env bash
# Installs the given Debian packages (with sudo when not root); nothing to do
# without arguments. The scripts call it with what they found missing.
set -euo pipefail
(($#)) || exit 0
sudo_cmd=""; [[ $(id -u) -ne 0 ]] && sudo_cmd=sudo
for package in "$@"; do
  if [[ "$package" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
done
$sudo_cmd apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "$@" >/dev/null
