#!/usr/bin/env bash
# scripts/deps picks the nearest served version of the same upstream release when the
# installed package's own source version is no longer served.
set -euo pipefail
root="$1"
export KESTROM_DEPS_DIR="$(mktemp -d)"
trap 'rm -rf "$KESTROM_DEPS_DIR"' EXIT
KESTROM_DEPS_SOURCED=1 source "$root/scripts/deps"

served=""
served_versions() { printf '%s\n' $served; }
expect() {  # expect INSTALLED WANTED
  local got
  got="$(nearest_served pkg "$1")"
  if [ "$got" != "$2" ]; then
    echo "FAIL: installed $1, served [$served]: got '$got', want '$2'" >&2
    exit 1
  fi
}

served="7.88.1-10+deb12u14 7.88.1-10+deb12u16 7.88.1-10+deb12u17 8.1.0-1"
expect 7.88.1-10+deb12u15 7.88.1-10+deb12u16   # the next update of the same release
served="7.88.1-10+deb12u12 7.88.1-10+deb12u14 8.1.0-1"
expect 7.88.1-10+deb12u15 7.88.1-10+deb12u14   # else the last older one
served="8.1.0-1 7.87.0-2"
expect 7.88.1-10+deb12u15 ""                   # never another upstream release
served="1:1.0.18-1+deb12u1 1.0.18-1+deb12u2"
expect 1:1.0.18-1 1:1.0.18-1+deb12u1           # the epoch is part of the release
served="1.12.1-0.3"
expect 1.12.1-0.2 1.12.1-0.3
echo "deps fallback: ok"
