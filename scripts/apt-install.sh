#!/usr/bin/env bash
# Usage: scripts/apt-install.sh [PACKAGE...]
# Installs the given Debian packages (with sudo when not root); nothing to do
# without arguments. The scripts call it with what they found missing. While
# another install holds apt's or dpkg's lock it waits, for APT_LOCK_WAIT
# seconds at most (default 600), then gives up.
set -euo pipefail
source "$(dirname "$0")/arguments.sh"
args_check 1000 -- "$@"
(($#)) || exit 0
source "$(dirname "$0")/steps.sh"
wait_seconds=${APT_LOCK_WAIT:-600}
args_whole APT_LOCK_WAIT "$wait_seconds" 0 86400
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
steps_say "installing from Debian: $*"
for package in "$@"; do
  if [[ "$package" == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
done

# apt_get ARG...: apt-get, again after a pause while another apt or dpkg holds a
# lock (dpkg's own lock is waited for by apt itself, DPkg::Lock::Timeout; those
# of the package lists and the download cache are not). apt's output goes to
# standard error on a terminal; otherwise only its errors are shown.
deadline=$((SECONDS + wait_seconds))
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
apt_get() {
  local quiet=(-qq) sink=/dev/null said=0 status
  ((steps_loud)) && quiet=() sink=/dev/stderr
  while :; do
    status=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${quiet[@]}" \
      -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" 2>"$errors" >"$sink" || status=$?
    if ((status == 0)); then
      grep -v '^debconf: ' "$errors" >&2 || true
      return 0
    fi
    if grep -q 'Could not get lock\|Unable to lock' "$errors" && ((SECONDS < deadline)); then
      ((said)) || steps_say "another install holds apt's lock; waiting (at most $((deadline - SECONDS)) s)"
      said=1
      sleep 5
      continue
    fi
    cat "$errors" >&2
    ((said)) && steps_say "gave up waiting for the lock after $wait_seconds s"
    return "$status"
  done
}
apt_get update
apt_get install -y --no-install-recommends "$@"
