#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the suite need.
# Idempotent; quick when everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  sdcc sdcc-ucsim srecord fp-compiler sigrok-cli
  xvfb xauth fonts-wqy-microhei fonts-dejavu-core locales qt6-translations-l10n
  libssl-dev openssl
)
# Further packages, one file a subsystem (one package name a line; # starts a
# comment), so that a subsystem's needs stay beside each other.
for list in "$(dirname "$0")"/packages/*.txt; do
  [ -f "$list" ] || continue
  while read -r line; do
    line="${line%%#*}"
    for p in $line; do PACKAGES+=("$p"); done
  done < "$list"
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another apt-get or dpkg may hold the package lock (a second checkout's
# set-up, the system's own upgrades on a fresh machine), and apt-get refuses
# at once then: its run is tried again until the lock is free, for at most
# ORLO_APT_LOCK_WAIT seconds (default 600), and the wait is said once.
lock_wait=${ORLO_APT_LOCK_WAIT:-600}
apt_get() {
  local end=$((SECONDS + lock_wait)) said="" out
  while :; do
    if out=$($SUDO apt-get "$@" 2>&1); then
      [ -z "$out" ] || printf '%s\n' "$out"
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to acquire the dpkg frontend lock|unable to lock' <<< "$out"; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    if [ $SECONDS -ge $end ]; then
      printf '%s\n' "$out" >&2
      echo "setup: the package lock was still held after ${lock_wait} s (ORLO_APT_LOCK_WAIT sets the bound)" >&2
      return 1
    fi
    if [ -z "$said" ]; then
      said=yes
      echo "setup: another apt-get or dpkg holds the package lock; waiting for it (at most ${lock_wait} s):" >&2
      grep -iE 'lock' <<< "$out" | head -n 2 >&2 || true
    fi
    sleep 5
  done
}
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
