#!/usr/bin/env bash
# The local web host as the page uses it: the page's files, requests by POST with the token of
# the start, saving on request and at exit, nothing outside the page folder, and nothing for a
# request another site's page could make.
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

# The token of this start is printed with the address; only requests that carry it are answered.
token=$(grep -o '#token=[0-9a-f]*' "$work/log" | cut -d= -f2)
check "the address printed at start carries a token" '[ ${#token} -eq 32 ]'
act() { fetch -X POST -H "X-Trelvane-Token: $token" --data-binary "$1" "$base/processaction"; }
items() { act '{"action":"search","search":""}' | grep -c '"i" :'; }

answer=$(act '{"action":"newitem","itemname":"Anna"}')
check "POST processaction answers the dispatcher's text" '[ "$answer" = "$(printf "{\n   \"i\" : 1,\n   \"r\" : -1\n}")" ]'
answer=$(act '{"action":"getitem","id":1}')
check "POST processaction sees the new item" 'grep -q "\"n\" : \"Anna\"" <<<"$answer"'
answer=$(act 'kein json')
check "text that is not JSON answers nothing" '[ -z "$answer" ]'

# What any web site open in the browser can send, and each of its parts on its own: refused
# before the knowledge base sees it.
q='{"action":"newitem","itemname":"CSRF"}'
status_of() { fetch -o /dev/null -w "%{http_code}" "$@"; }
refused() { # name, expected status, curl arguments...
    local name="$1" want="$2"
    shift 2
    local got
    got=$(status_of "$@")
    check "$name: $want (got $got)" '[ "$got" = "$want" ]'
}
refused "cross-site GET as a browser sends it" 403 -G -H "Host: evil.example:$port" -H "Origin: http://evil.example" \
    -H "Sec-Fetch-Site: cross-site" --data-urlencode "q=$q" "$base/processaction"
refused "foreign Host only" 403 -X POST -H "Host: evil.example:$port" -H "X-Trelvane-Token: $token" --data-binary "$q" "$base/processaction"
refused "foreign Origin only" 403 -X POST -H "Origin: http://evil.example" -H "X-Trelvane-Token: $token" --data-binary "$q" "$base/processaction"
refused "Sec-Fetch-Site same-site" 403 -X POST -H "Sec-Fetch-Site: same-site" -H "X-Trelvane-Token: $token" --data-binary "$q" "$base/processaction"
refused "without the token" 403 -X POST --data-binary "$q" "$base/processaction"
refused "a wrong token" 403 -X POST -H "X-Trelvane-Token: $(tr "0-9a-f" "1-9a-f0" <<<"$token")" --data-binary "$q" "$base/processaction"
refused "GET even with the token" 405 -G -H "X-Trelvane-Token: $token" --data-urlencode "q=$q" "$base/processaction"
refused "saving without the token" 403 -X POST -d "" "$base/save"
refused "a preflight" 403 -X OPTIONS -H "Origin: http://evil.example" -H "Access-Control-Request-Method: POST" \
    -H "Access-Control-Request-Headers: x-trelvane-token" "$base/processaction"
refused "the page under a rebound name" 403 -H "Host: evil.example:$port" "$base/diagram.htm"
check "none of them made an item" '[ "$(items)" = 1 ]'
refused "the page as localhost" 200 -H "Host: localhost:$port" "$base/diagram.htm"

for what in "diagram.htm" "processaction" "missing.htm"; do
    headers=$(fetch -D - -o /dev/null -X POST -H "X-Trelvane-Token: $token" -d '{"action":"getdatabaseid"}' "$base/$what")
    check "$what: only the host's own scripts, in no frame" 'grep -qi "^content-security-policy:.*script-src '"'"'self'"'"';.*frame-ancestors '"'"'none'"'"'" <<<"$headers"'
    check "$what: nosniff" 'grep -qi "^x-content-type-options: nosniff" <<<"$headers"'
    check "$what: no referrer" 'grep -qi "^referrer-policy: no-referrer" <<<"$headers"'
done
headers=$(fetch -D - -o /dev/null "$base/processaction")
check "a refused answer has the headers too" 'grep -qi "^x-content-type-options: nosniff" <<<"$headers"'

# A browser keeps connections open without sending on them; they must not hold up the others.
# The limit of 3 s stays below the 5 s after which the server drops an idle connection itself.
exec 3<>"/dev/tcp/127.0.0.1/$port" 4<>"/dev/tcp/127.0.0.1/$port"
answer=$(curl -s --max-time 3 -X POST -H "X-Trelvane-Token: $token" --data-binary '{"action":"getitem","id":1}' "$base/processaction")
check "answers while other connections stay idle" 'grep -q "\"n\" : \"Anna\"" <<<"$answer"'
exec 3>&- 4>&-

"$cli" new "$work/b.kdb"
timeout 20 "$server" serve "$work/b.kdb" --port "$port" --root "$work/page" 2>"$work/err2"
status=$?
check "a second server on a port in use fails" '[ $status -eq 1 ] && grep -q "Port $port kann nicht" "$work/err2"'

check "save on request" '[ "$(fetch -H "X-Trelvane-Token: $token" -d "" "$base/save")" = "true" ]'
check "saved item visible to another program" '"$cli" info "$work/a.kdb" | grep -q "^items: 1"'

act '{"action":"newitem","itemname":"Bernd"}' >/dev/null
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
