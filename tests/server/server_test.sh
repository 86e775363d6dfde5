#!/usr/bin/env bash
# The local web host as the page uses it: the page's files, requests by GET and POST, saving on
# request and at exit, and nothing outside the page folder.
set -u
server="$1"
cli="$2"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passes=0

check() { # name, condition
    if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

mkdir -p "$work/page"
echo '<html>Diagramm</html>' >"$work/page/diagram.htm"
echo 'geheim' >"$work/secret.txt"
head -c 20000 /dev/zero | tr '\0' 'x' | sed 's/^/var x = "/; s/$/";/' >"$work/page/big.js"
"$cli" new "$work/a.kdb"

port=$((20000 + $$ % 20000))
"$server" serve "$work/a.kdb" --port "$port" --root "$work/page" 2>"$work/log" &
pid=$!
base="http://127.0.0.1:$port"
fetch() { curl -s --retry 30 --retry-connrefused --retry-max-time 20 "$@"; }

check "serves the page" '[ "$(fetch "$base/diagram.htm")" = "<html>Diagramm</html>" ]'
check "the root leads to the page" 'fetch -o /dev/null -w "%{redirect_url}" "$base/" | grep -q "/diagram.htm$"'
# Compressing scripts on each request costs more time than a loopback connection saves.
headers=$(fetch -D - -o /dev/null -H "Accept-Encoding: gzip, deflate, br" "$base/big.js")
check "scripts go out uncompressed" '! grep -qi "^content-encoding" <<<"$headers" && grep -qi "^content-length: $(wc -c <"$work/page/big.js")" <<<"$headers"'
check "nothing above the page folder" '! fetch "$base/../secret.txt" --path-as-is | grep -q geheim'

answer=$(fetch -G "$base/processaction" --data-urlencode 'q={"action":"newitem","itemname":"Anna"}')
check "GET processaction answers the dispatcher's text" '[ "$answer" = "$(printf "{\n   \"i\" : 1,\n   \"r\" : -1\n}")" ]'
answer=$(fetch -X POST --data-binary '{"action":"getitem","id":1}' "$base/processaction")
check "POST processaction sees the new item" 'grep -q "\"n\" : \"Anna\"" <<<"$answer"'
answer=$(fetch -G "$base/processaction" --data-urlencode 'q=kein json')
check "text that is not JSON answers nothing" '[ -z "$answer" ]'

# A browser keeps connections open without sending on them; they must not hold up the others.
# The limit of 3 s stays below the 5 s after which the server drops an idle connection itself.
exec 3<>"/dev/tcp/127.0.0.1/$port" 4<>"/dev/tcp/127.0.0.1/$port"
answer=$(curl -s --max-time 3 -G "$base/processaction" --data-urlencode 'q={"action":"getitem","id":1}')
check "answers while other connections stay idle" 'grep -q "\"n\" : \"Anna\"" <<<"$answer"'
exec 3>&- 4>&-

"$cli" new "$work/b.kdb"
timeout 20 "$server" serve "$work/b.kdb" --port "$port" --root "$work/page" 2>"$work/err2"
status=$?
check "a second server on a port in use fails" '[ $status -eq 1 ] && grep -q "Port $port kann nicht" "$work/err2"'

check "save on request" '[ "$(fetch -d "" "$base/save")" = "true" ]'
check "saved item visible to another program" '"$cli" info "$work/a.kdb" | grep -q "^items: 1"'

fetch -G "$base/processaction" --data-urlencode 'q={"action":"newitem","itemname":"Bernd"}' >/dev/null
kill -INT "$pid"
wait "$pid"
status=$?
pid=""
check "stops cleanly on interrupt" '[ $status -eq 0 ]'
check "saved at exit" '"$cli" info "$work/a.kdb" | grep -q "^items: 2"'

"$server" serve "$work/missing.kdb" --port "$port" 2>"$work/err"
check "missing knowledge base fails" '[ $? -ne 0 ] && [ -s "$work/err" ]'
"$server" frobnicate 2>"$work/err"
check "wrong call shows the usage" '[ $? -eq 2 ] && grep -q "trelvane-server" "$work/err"'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
