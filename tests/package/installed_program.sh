#!/usr/bin/env bash
# The installed package as a user meets it, inside the private desktop (scripts/with-desktop):
# Tarnwhistle started from its desktop entry is /usr/bin/tarnwhistle, answers `tarnwhistle status`,
# and runs a one-minute focus phase to its end. The program runs with libfaketime, whose offset
# the test moves past the phase's end (its timers keep the real monotonic clock), so nothing here
# waits for the minute to pass.
set -euo pipefail

entry=/usr/share/applications/dev.tarnwhistle.app.desktop
faketime=$(dpkg-query -L libfaketime | grep '/libfaketime\.so\.1$' | head -n1)

work=$(mktemp -d /tmp/tarnwhistle-package-test.XXXXXX)
pid=
browsers=()
cleanup() {
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    for group in "${browsers[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# until SECONDS COMMAND...: runs the command every 0.2 s until it succeeds; false when it never does.
until_true() {
    local tries=$(($1 * 5))
    shift
    for _ in $(seq "$tries"); do
        if "$@"; then return 0; fi
        sleep 0.2
    done
    return 1
}

[ -x "${TW_TRAY_PROBE:-}" ] || fail "TW_TRAY_PROBE does not name tw-tray-probe (scripts/package-test builds it)"

# A home of its own, of a user who has seen the welcome tour.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_STATE_HOME=$HOME/.local/state XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$XDG_CONFIG_HOME/tarnwhistle"
printf '{"firstRunTourSeen": true}\n' >"$XDG_CONFIG_HOME/tarnwhistle/dev.tarnwhistle.app.json"
printf '+0' >"$work/clock"

status_json() { tarnwhistle status --json 2>/dev/null; }
status_is() { status_json | grep -q "$1"; }

# What the desktop finds of it: the type and handler of importable shortcut files, the browsers'
# host manifests, the manual pages and the completion, loaded by name as bash-completion loads it.
printf 'Tarnwhistle-Shortcut: 1\n' >"$work/Focus.tarnwhistle-shortcut"
type=$(gio info -a standard::content-type "$work/Focus.tarnwhistle-shortcut" |
    sed -n 's/.*standard::content-type: //p')
[ "$type" = application/x-tarnwhistle-shortcut ] || fail "a shortcut file's type is $type"
# (Read whole first: grep -q leaving early would end gio with SIGPIPE, a failed pipeline here.)
handler=$(gio mime application/x-tarnwhistle-shortcut)
grep -q 'Default application.*dev.tarnwhistle.app.shortcuts.desktop' <<<"$handler" ||
    fail "no default handler for shortcut files: $handler"
for manifest in /etc/chromium/native-messaging-hosts /etc/opt/chrome/native-messaging-hosts \
    /etc/opt/edge/native-messaging-hosts /usr/lib/mozilla/native-messaging-hosts; do
    manifest=$manifest/dev.tarnwhistle.browser_host.json
    grep -q '"path": "/usr/bin/tarnwhistle-browser-host"' "$manifest" ||
        fail "$manifest does not name the installed host"
done
[ -x /usr/bin/tarnwhistle-browser-host ] || fail "no host at /usr/bin/tarnwhistle-browser-host"
for page in tarnwhistle tarnwhistle-widget tarnwhistle-shortcuts; do
    man -w "$page" >/dev/null || fail "no manual page for $page"
done
for command in tarnwhistle tarnwhistle-widget tarnwhistle-shortcuts; do
    bash -c 'source /usr/share/bash-completion/bash_completion && __load_completion "$1" &&
        complete -p "$1"' _ "$command" >/dev/null || fail "no completion loads for $command"
done

[ "$(command -v tarnwhistle)" = /usr/bin/tarnwhistle ] || fail "tarnwhistle is not /usr/bin/tarnwhistle"
[ "$(tarnwhistle status --json || true)" = '{"running":false}' ] || fail "a copy runs already"

# Started as the desktop starts it: from its entry, by the entry's Exec line, with a panel's tray
# there first (tw-tray-probe, TW_TRAY_PROBE), which reads the tray icon's picture: Qt draws it
# from SVG through plugins that only the package's dependencies bring.
"$TW_TRAY_PROBE" env LD_PRELOAD="$faketime" FAKETIME_TIMESTAMP_FILE="$work/clock" FAKETIME_NO_CACHE=1 \
    FAKETIME_DONT_FAKE_MONOTONIC=1 gio launch "$entry" || fail "the tray icon of the program started from $entry"
until_true 20 status_is '"running":true' || fail "the program did not answer tarnwhistle status"
pid=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID dev.tarnwhistle.app |
    tr -dc '0-9 ' | awk '{print $NF}')
[ "$(readlink "/proc/$pid/exe")" = /usr/bin/tarnwhistle ] ||
    fail "the running copy is $(readlink "/proc/$pid/exe"), not /usr/bin/tarnwhistle"
line=$(tarnwhistle status)
echo "status: $line"
[ "$line" = "Focus · idle · 25:00" ] || fail "status printed: $line"

# One minute of focus, to its end.
answer=$(tarnwhistle start-focus 1) || fail "start-focus: $answer"
echo "start-focus 1: $answer"
status_is '"mode":"focus"' && status_is '"state":"running"' || fail "focus is not running: $(status_json)"
remaining=$(status_json | grep -o '"remaining":[0-9]*' | cut -d: -f2)
[ "$remaining" -ge 55 ] && [ "$remaining" -le 60 ] || fail "remaining $remaining s of a minute"
tarnwhistle status
printf '+61' >"$work/clock"
until_true 15 status_is '"state":"idle"' || fail "the phase did not end on the moved clock: $(status_json)"
status_is '"mode":"rest"' || fail "after the focus phase: $(status_json)"
echo "after a minute: $(tarnwhistle status)"

# The browsers load the extension from the package's links alone and find the installed host
# through the system-wide manifests alone: each starts with a new profile, no developer mode, no
# changed preference and no extension named on its command line, and starts
# /usr/bin/tarnwhistle-browser-host for the extension. No user folder holds a host manifest
# (website blocking, which writes them, is off). Firefox names the manifest it read.
#
# host_for ARGUMENTS: a host runs with these first arguments, started by a browser of this test
# (it has this test's home; another desktop's browser may run one too).
host_for() {
    local found
    for found in $(pgrep -f "^/usr/bin/tarnwhistle-browser-host $1"); do
        grep -qzxF "HOME=$HOME" "/proc/$found/environ" 2>/dev/null && return 0
    done
    return 1
}
for folder in "$XDG_CONFIG_HOME/chromium/NativeMessagingHosts" "$HOME/.mozilla/native-messaging-hosts"; do
    [ ! -e "$folder" ] || fail "$folder exists: the browsers might not read the system-wide manifests"
done
chromium_link=/usr/share/chromium/extensions/tarnwhistle
firefox_link="/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/browser@tarnwhistle.dev"
for link in "$chromium_link" "$firefox_link"; do
    [ -L "$link" ] && [ "$(readlink -f "$link")" = /usr/share/tarnwhistle/browser-extension ] ||
        fail "$link does not lead to /usr/share/tarnwhistle/browser-extension"
done
# Debian's chromium (its /usr/bin/chromium reads /etc/chromium.d) loads every folder in
# /usr/share/chromium/extensions, enabled, under the id the extension's key gives it.
setsid chromium --user-data-dir="$work/chromium" --no-first-run --disable-sync \
    --disable-background-networking --disable-component-update --password-store=basic \
    --disable-gpu $([ "$(id -u)" -ne 0 ] || echo --no-sandbox) about:blank >"$work/chromium.log" 2>&1 &
browsers+=($!)
until_true 120 host_for 'chrome-extension://aonhbpggnakdglbcaellkkpbepnnngnl/' ||
    fail "Chromium did not start the host: $(tail -5 "$work/chromium.log")"
echo "Chromium with a new profile started the installed host for the extension in $chromium_link"
# Debian's firefox-esr takes unsigned add-ons in the system scope and turns them on without asking.
mkdir "$work/firefox-profile"
setsid firefox-esr --profile "$work/firefox-profile" --no-remote --new-instance about:blank \
    >"$work/firefox.log" 2>&1 &
browsers+=($!)
until_true 120 host_for '/usr/lib/mozilla/native-messaging-hosts/dev.tarnwhistle.browser_host.json browser@tarnwhistle.dev' ||
    fail "Firefox did not start the host from the system-wide manifest: $(pgrep -a -f tarnwhistle-browser-host)"
echo "Firefox ESR with a new profile started the installed host for the add-on in $firefox_link"
for group in "${browsers[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done

# Quit as a log-out quits it.
kill -TERM "$pid"
until_true 10 test ! -e "/proc/$pid" || fail "the program did not exit on SIGTERM"
pid=
[ "$(tarnwhistle status --json || true)" = '{"running":false}' ] || fail "still running after SIGTERM"
echo "installed program: ok"
