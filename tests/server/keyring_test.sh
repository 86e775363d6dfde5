#!/usr/bin/env bash
# The command line takes the token from the desktop keyring when TRELVANE_TOKEN is empty: run
# in a session bus of its own with a keyring of its own, where the machine has them (dbus,
# gnome-keyring, secret-tool); skipped (77) where it has not.
set -u
server="$1"
cli="$2"
page="$3"
if [ -z "${TRELVANE_IN_KEYRING_SESSION:-}" ]; then
    for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
        command -v "$tool" >/dev/null || { echo "no $tool: skipped"; exit 77; }
    done
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    HOME="$home" XDG_DATA_HOME="$home/data" TRELVANE_IN_KEYRING_SESSION=1 \
        dbus-run-session -- bash "$0" "$@"
    exit $?
fi
echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passes=0
check() { # name, condition
    if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

"$cli" sample "$work/s.kdb" >/dev/null
token=$("$server" user add kr --data "$work/data" | tail -n 1)
port=$((20000 + ($$ + 11) % 20000))
"$server" publish --data "$work/data" --listen "127.0.0.1:$port" --root "$page" 2>/dev/null &
pid=$!
base="http://127.0.0.1:$port"
curl -s --retry 30 --retry-connrefused --retry-max-time 20 -o /dev/null "$base/userupload1/diagram.php"

check "no token anywhere is said so" \
    'env -u TRELVANE_TOKEN "$cli" publish "$work/s.kdb" --service "$base" 2>&1 | grep -q "Schlüsselbund"'
printf '%s' "$token" | secret-tool store --label=test xdg:schema org.trelvane.PublishToken service "$base"
link=$(env -u TRELVANE_TOKEN "$cli" publish "$work/s.kdb" --service "$base/" 2>/dev/null | tail -n 1)
check "the kept token publishes ($link)" '[[ "$link" =~ ^$base/userupload1/diagram.php\?n=[0-9a-f]{32}$ ]]'
check "TRELVANE_TOKEN wins over the keyring" \
    '! TRELVANE_TOKEN=0000 "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null'
check "another service's token is not used" \
    '! env -u TRELVANE_TOKEN "$cli" publish "$work/s.kdb" --service "http://127.0.0.1:$((port + 1))" 2>/dev/null'

# The command line keeps a token read from standard input, and forgets it again.
secret-tool clear xdg:schema org.trelvane.PublishToken service "$base"
check "a malformed token is not kept" '! printf "abc\n" | "$cli" token set --service "$base" 2>/dev/null'
check "a token on the command line is refused" '! "$cli" token set --service "$base" "$token" 2>/dev/null </dev/null'
check "token set keeps the token from standard input" 'printf "%s\n" "$token" | "$cli" token set --service "$base" >/dev/null'
check "the token is written to no settings file" '! grep -rqs "$token" "$HOME/.config"'
link=$(env -u TRELVANE_TOKEN "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null | tail -n 1)
check "the token kept by the command line publishes" '[[ "$link" =~ ^$base/userupload1/diagram.php\?n=[0-9a-f]{32}$ ]]'
check "token forget removes it" '"$cli" token forget --service "$base" >/dev/null'
check "without it publishing asks for a token" '! env -u TRELVANE_TOKEN "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null'
check "plain http elsewhere is no service for a token" '! printf "%s\n" "$token" | "$cli" token set --service http://192.0.2.1:9 2>/dev/null'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
