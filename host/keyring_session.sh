#!/usr/bin/env bash
# Runs a test in a private D-Bus session in a throwaway home, so keychain
# tests never touch the user's own keyring. LUMO_KEYRING picks what the
# session offers:
#   unlocked (default)  a fresh gnome-keyring whose login collection is open;
#   none                no Secret Service at all, and none can be started
#                       (a desktop without a keyring);
#   locked              gnome-keyring running with its login collection locked
#                       and no prompter to unlock it.
# The test learns which one it got from LUMO_TEST_KEYRING_STATE (unset when the
# tools are missing: the test then skips itself).
#
#   [LUMO_KEYRING=none|locked] host/keyring_session.sh TEST [ARGS…]
set -euo pipefail
mode="${LUMO_KEYRING:-unlocked}"
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${LUMO_KEYRING_SESSION:-}" ]; then
  if ! command -v dbus-run-session >/dev/null \
      || { [ "$mode" != none ] && ! command -v gnome-keyring-daemon >/dev/null; }; then
    exec "$@"
  fi
  export LUMO_KEYRING_SESSION=1
  if [ "$mode" = unlocked ]; then
    exec dbus-run-session -- "$0" "$@"
  fi
  # This bus starts no service on demand, so nothing answers for
  # org.freedesktop.secrets unless the script starts it itself.
  exec dbus-run-session --config-file="$here/test_session_bus.conf" -- "$0" "$@"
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

secrets() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets "$@"
}

if [ "$mode" = none ]; then
  export LUMO_TEST_KEYRING_STATE=none
  "$@"
  exit
fi

# --unlock creates the login keyring with this password and unlocks it.
if eval "$(printf 'lumo-keyring-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; then
  keyring_pid="${GNOME_KEYRING_PID:-}"
  # The daemon takes its bus name a moment after it forks.
  for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
      break
    fi
    sleep 0.1
  done
  if [ "$mode" = locked ]; then
    collection=/org/freedesktop/secrets/collection/login
    if secrets /org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "array:objpath:$collection" \
          >/dev/null 2>&1 \
        && secrets "$collection" org.freedesktop.DBus.Properties.Get \
          string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean true'; then
      export LUMO_TEST_KEYRING_STATE=locked
    fi
  else
    export LUMO_TEST_PRIVATE_KEYRING=1
    export LUMO_TEST_KEYRING_STATE=unlocked
  fi
fi
"$@"
