#!/usr/bin/env bash
# Runs a test in a private D-Bus session with a fresh, unlocked gnome-keyring
# in a throwaway home, so keychain tests never touch the user's own keyring.
# Without dbus-run-session or gnome-keyring-daemon the test still runs and
# skips itself (it finds no private Secret Service).
#
#   host/keyring_session.sh TEST [ARGS…]
set -euo pipefail
if [ -z "${LUMO_KEYRING_SESSION:-}" ]; then
  if ! command -v dbus-run-session >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    exec "$@"
  fi
  export LUMO_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ]; then kill "$keyring_pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# --unlock creates the login keyring with this password and unlocks it.
if eval "$(printf 'lumo-keyring-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; then
  keyring_pid="${GNOME_KEYRING_PID:-}"
  export LUMO_TEST_PRIVATE_KEYRING=1
  # The daemon takes its bus name a moment after it forks.
  for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      break
    fi
    sleep 0.1
  done
fi
"$@"
