#!/usr/bin/env bash
# The online service end to end on loopback: a user, the command line publishing a knowledge base
# with the token from the environment, the diagram page and its requests answered read-only, and
# what a client without the right token or with a hostile request gets.
set -u
server="$1"
cli="$2"
page="$3"
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passes=0

check() { # name, condition
    if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

"$cli" sample "$work/s.kdb" >/dev/null
# An archived page whose script must never run where the diagram is read.
printf '<html><body><script>document.title="ran"</script><p>Bericht</p></body></html>' >"$work/bericht.htm"
"$cli" archive "$work/s.kdb" "$work/bericht.htm" >/dev/null
alice=$("$server" user add alice --data "$work/data" | tail -n 1)
bob=$("$server" user add bob --data "$work/data" | tail -n 1)
check "a token of 256 bits is printed as the last line" '[[ "$alice" =~ ^[0-9a-f]{64}$ ]]'
check "no token is stored" '! grep -rq "$alice" "$work/data"'
check "a bad user name is refused" '! "$server" user add ../x --data "$work/data" 2>/dev/null'

port=$((20000 + ($$ + 7) % 20000))
"$server" publish --data "$work/data" --listen "127.0.0.1:$port" --root "$page" 2>"$work/log" &
pid=$!
base="http://127.0.0.1:$port"
u="$base/userupload1"
fetch() { curl -s --retry 30 --retry-connrefused --retry-max-time 20 "$@"; }
status_of() { fetch -o /dev/null -w "%{http_code}" "$@"; }
fetch -o /dev/null "$u/diagram.php"
if ! kill -0 "$pid" 2>/dev/null; then
    cat "$work/log"
    echo "0 passed, 1 failed"
    exit 1
fi

out=$(TRELVANE_TOKEN=$alice "$cli" publish "$work/s.kdb" --service "$base" 2>"$work/publish.err")
link=$(tail -n 1 <<<"$out")
name=${link##*?n=}
check "publish prints the diagram address last ($link)" '[[ "$link" =~ ^$u/diagram.php\?n=[0-9a-f]{32}$ ]]'
check "publishing needs a token" '! TRELVANE_TOKEN= "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null'
check "a wrong token publishes nothing" '! TRELVANE_TOKEN=$bob$bob "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null'
again=$(TRELVANE_TOKEN=$alice "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null | tail -n 1)
check "publishing again keeps the name" '[ "$again" = "$link" ]'
check "another user cannot take the name" '[ "$(status_of -H "Authorization: Bearer $bob" "$u/upload.php?rid=1&dbname=$name&oa=1")" = 403 ]'
check "registration without a token" '[ "$(status_of "$u/upload.php?rid=1&oa=1")" = 401 ]'
check "plain http to another host is refused" '! TRELVANE_TOKEN=$alice "$cli" publish "$work/s.kdb" --service http://192.0.2.1:9 2>/dev/null'

headers=$(fetch -D - -o "$work/page.htm" "$link")
check "the page answers" 'grep -q "start.php?n=$name" "$work/page.htm"'
check "the page has its policy" 'grep -qi "^content-security-policy: default-src .self." <<<"$headers"'
check "nosniff" 'grep -qi "^x-content-type-options: nosniff" <<<"$headers"'
check "no referrer" 'grep -qi "^referrer-policy: no-referrer" <<<"$headers"'
check "the start script names the database" 'fetch "$u/start.php?n=$name" | grep -q "\"database\":\"$name\""'

hash=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["snapshot"])' "$work/data/names/$name.json")
snapshot="$work/data/snapshots/$hash.kdb"
before=$(sha256sum <"$snapshot")
check "the snapshot is named by its hash" '[ "${before%% *}" = "$hash" ]'
q() { python3 -c 'import json,sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
ask() { fetch "$u/processaction.php?q=$(q "$1")"; }
check "getdatabaseid answers the name" '[ "$(ask "{\"action\":\"getdatabaseid\",\"database\":\"$name\"}")" = "\"$name\"" ]'
check "map answers" 'ask "{\"action\":\"map\",\"id\":-1,\"database\":\"$name\"}" | grep -q "\"n\""'
check "search by POST answers" 'fetch -X POST --data-binary "{\"action\":\"search\",\"search\":\"\",\"database\":\"$name\"}" "$u/processaction.php" | grep -q "\"i\""'
for action in newitem deleteitem updateitem setdiagramproperty undoredo importdata savefile shellexecute; do
    check "$action is refused" 'ask "{\"action\":\"$action\",\"id\":1,\"database\":\"$name\"}" | grep -q "\"refused\""'
done
record=$(ask "{\"action\":\"repository\",\"id\":2,\"preview\":0,\"database\":\"$name\"}")
check "an archived record is an address of the service ($record)" '[ "$record" = "{\"f\":\"$u/record.php?n=$name&id=2&p=0\",\"r\":0}" ]'
headers=$(fetch -D - -o "$work/record.htm" "$u/record.php?n=$name&id=2&p=0")
check "the record's bytes" 'grep -q "<p>Bericht</p>" "$work/record.htm"'
check "the record runs in a sandbox" 'grep -qi "^content-security-policy: sandbox; default-src .none." <<<"$headers"'
check "the record has one policy only" '[ "$(grep -ci "^content-security-policy" <<<"$headers")" = 1 ]'
check "the record is not sniffed" 'grep -qi "^x-content-type-options: nosniff" <<<"$headers"'
check "a record without data or address answers r -1" '[ "$(ask "{\"action\":\"repository\",\"id\":999,\"database\":\"$name\"}")" = "{\"r\":-1}" ]'
for bad in "n=$name&id=999" "n=$name&id=-1" "n=$name&id=..%2f2" "n=..%2f$name&id=2" "n=&id=2"; do
    check "record.php?$bad is unknown" '[ "$(status_of "$u/record.php?$bad")" = 404 ]'
done
check "the snapshot is unchanged after reading" '[ "$(sha256sum <"$snapshot")" = "$before" ]'

for hostile in "../names/$name" "%2e%2e" $'a\\b' "$name/.." ""; do
    check "diagram.php?n=$hostile is unknown" '[ "$(status_of -G --data-urlencode "n=$hostile" "$u/diagram.php")" = 404 ]'
    check "database $hostile is unknown" '[ "$(status_of "$u/processaction.php?q=$(q "{\"action\":\"map\",\"database\":\"$hostile\"}")")" = 404 ]'
done
check "a NUL in the name is unknown" '[ "$(status_of "$u/diagram.php?n=${name}%00")" = 404 ]'

# A chunked body is refused before it is read, whatever its length.
head -c 5000000 /dev/zero >"$work/big"
check "a chunked body is refused" '[ "$(status_of -H "Authorization: Bearer $alice" -H "Transfer-Encoding: chunked" -H "Content-Type: multipart/form-data; boundary=X" --data-binary @"$work/big" "$u/upload.php")" = 411 ]'
check "a body longer than a part is refused" '[ "$(status_of -H "Authorization: Bearer $alice" -H "Content-Type: multipart/form-data; boundary=X" --data-binary @"$work/big" "$u/upload.php")" = 413 ]'
check "a part without a token" '[ "$(status_of -F dbname=$name -F sessionid=00000000000000000000000000000000 -F part=0 -F filename=@"$work/s.kdb" "$u/upload.php")" = 401 ]'
check "nothing was written outside the data folder" '[ -z "$(find "$work" -newer "$work/s.kdb" -not -path "$work/data*" -not -name log -not -name publish.err -not -name big -not -name page.htm -not -name record.htm -not -name bericht.htm -not -path "$work")" ]'
check "the service still answers" '[ "$(status_of "$link")" = 200 ]'

# A second service on the same data folder answers the same: the readers keep no state of their
# own, so several may serve one folder behind a load balancer.
port2=$((port + 1))
"$server" publish --data "$work/data" --listen "127.0.0.1:$port2" --root "$page" 2>"$work/log2" &
pid2=$!
u2="http://127.0.0.1:$port2/userupload1"
# Up once it answers at all: a slow start (the sanitizer build on a busy machine) outlasts the
# retries of fetch, whose waits double.
for _ in $(seq 60); do
    [ "$(curl -s -o /dev/null -w "%{http_code}" "$u2/diagram.php")" != 000 ] && break
    kill -0 "$pid2" 2>/dev/null || break
    sleep 1
done
request="{\"action\":\"map\",\"id\":-1,\"database\":\"$name\"}"
one=$(ask "$request")
two=$(fetch "$u2/processaction.php?q=$(q "$request")")
kill "$pid2" 2>/dev/null
check "a second reader gives the same answer" '[ -n "$one" ] && [ "$one" = "$two" ]'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
