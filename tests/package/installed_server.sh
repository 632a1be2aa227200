#!/usr/bin/env bash
# The installed tarnwhistle-server package as an administrator meets it, on a machine where
# systemd does not run (run as root; scripts/package-test installs the package first): its system
# user, its configuration as a conffile, its service valid but neither enabled nor running; the
# shipped configuration refused only for the public address it leaves to be set; and the installed
# program, run as the package's user with that configuration (the address set, a loopback port,
# the SQLite file in a temporary folder), answers the API over plain HTTP and ends on SIGTERM.
set -euo pipefail
cd "$(dirname "$0")"

user=tarnwhistle-server
program=/usr/sbin/tarnwhistle-server
config=/etc/tarnwhistle-server/tarnwhistle-server.conf

work=$(mktemp -d /tmp/tarnwhistle-server-test.XXXXXX)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# As the package's user, in an environment as bare as the one systemd gives a service.
run_as=(setpriv --reuid="$user" --regid="$user" --init-groups
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)

echo "-- the system user, the conffile, the service"
entry=$(getent passwd "$user") || fail "the package made no user $user"
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
[ "$uid" -lt 1000 ] || fail "$user is not a system user (uid $uid)"
[ "$home" = /var/lib/tarnwhistle-server ] || fail "$user's home is $home"
case $shell in */nologin | */false) ;; *) fail "$user has the login shell $shell" ;; esac
getent group "$user" >/dev/null || fail "the package made no group $user"
dpkg-query -W -f='${Conffiles}\n' tarnwhistle-server | grep -q "^ $config " ||
    fail "$config is not a conffile"
[ -x "$program" ] || fail "$program is missing"

unit=$(dpkg-query -L tarnwhistle-server | grep '/systemd/system/tarnwhistle-server\.service$') ||
    fail "the package has no tarnwhistle-server.service"
if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify "$unit" || fail "systemd-analyze verify $unit"
    echo "$unit: valid"
else
    echo "$unit: not verified (no systemd-analyze on this machine)"
fi
# Installed disabled (it cannot start before its address is set), and nothing started it.
if [ -e /etc/systemd/system/multi-user.target.wants/tarnwhistle-server.service ]; then
    fail "the package enabled the service"
fi
if pgrep -f "^$program" >/dev/null || ss -Hltnp | grep -q tarnwhistle; then
    ss -Hltnp | grep tarnwhistle >&2 || true
    fail "tarnwhistle-server runs after the install"
fi
echo "installed, disabled, not running"

echo "-- the shipped configuration, refused for its missing public address"
status=0
said=$("${run_as[@]}" "$program" --config "$config" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "the shipped configuration: exit status $status: $said"
[[ $said == "tarnwhistle-server: $config: [server] public_address "* ]] ||
    fail "the shipped configuration: $said"
echo "$said"

echo "-- the installed program as $user, plain HTTP on loopback, SQLite in $work"
chown "$user:$user" "$work"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
sed -e "s|^public_address =.*|public_address = https://tarnwhistle.test/|" \
    -e "s|^port = .*|port = $port|" \
    -e "s|^path = .*|path = $work/tarnwhistle.sqlite|" "$config" >"$work/server.conf"
for line in "public_address = https://tarnwhistle.test/" "listen = 127.0.0.1" "port = $port" \
    "behind_proxy = true" "driver = sqlite" "path = $work/tarnwhistle.sqlite"; do
    grep -qxF "$line" "$work/server.conf" || fail "the shipped configuration has no line for: $line"
done
# What it says comes through a pipe: its first line once it listens, or its complaint and the
# pipe's end when it cannot start.
mkfifo "$work/said"
"${run_as[@]}" "$program" --config "$work/server.conf" >"$work/said" 2>&1 &
pid=$!
exec {said_fd}<"$work/said"
said=
# The time limit only ends a hung test.
read -r -t 300 said <&"$said_fd" || true
[ "$said" = "tarnwhistle-server: listening on 127.0.0.1 port $port (HTTP)" ] ||
    fail "the server did not start: $said $(timeout 10 cat <&"$said_fd" || true)"
echo "$said"

python3 installed_server_api.py "$port" || fail "the API (above)"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
exec {said_fd}<&-
[ "$status" -eq 0 ] || fail "the server ended with status $status on SIGTERM"
owner=$(stat -c %U "$work/tarnwhistle.sqlite") || fail "no database in $work"
[ "$owner" = "$user" ] || fail "the database belongs to $owner"
echo "ended on SIGTERM; the database is $user's"
