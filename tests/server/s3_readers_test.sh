#!/usr/bin/env bash
# Two service processes on one S3-compatible store (moto_server on loopback) behind haproxy:
# a publication through the balancer (its requests land on both processes), the same answers
# from both, a publication again switching both, a wrong token refused, and the store's own
# rules (ownership, expiry, a second process's view) checked by the store test on the same store.
# Skipped (77) where moto_server or haproxy is missing.
# Usage: s3_readers_test.sh SERVER CLI PAGE_FOLDER [TEST_SERVER]
set -u
server="$1"
cli="$2"
page="$3"
store_test="${4:-}"
moto=$(command -v moto_server || echo /root/.pyenv/shims/moto_server)
# A shim of a Python environment without moto is there but does not run: skipped as well.
{ [ -x "$moto" ] && "$moto" --help >/dev/null 2>&1; } || { echo "no runnable moto_server: skipped"; exit 77; }
command -v haproxy >/dev/null || { echo "no haproxy: skipped"; exit 77; }
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
failures=0
passes=0
check() { # name, condition
    if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; failures=$((failures + 1)); fi
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
fetch() { curl -s --retry 30 --retry-connrefused --retry-max-time 20 "$@"; }
status_of() { fetch -o /dev/null -w "%{http_code}" "$@"; }

s3port=$(free_port)
endpoint="http://127.0.0.1:$s3port"
bucket=trelvane-readers
# With the aws command at hand, moto checks every signature after the four requests that make a
# user with a key of its own and the bucket; without it, moto takes any request.
aws_cli=$(command -v aws || true)
if [ -n "$aws_cli" ]; then
    INITIAL_NO_AUTH_ACTION_COUNT=4 "$moto" -H 127.0.0.1 -p "$s3port" >"$work/moto.log" 2>&1 &
else
    "$moto" -H 127.0.0.1 -p "$s3port" >"$work/moto.log" 2>&1 &
fi
pids+=($!)
for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$s3port") 2>/dev/null && break
    sleep 0.2
done
key_id=TESTKEY
secret=not-a-real-secret
if [ -n "$aws_cli" ]; then
    setup() { AWS_ACCESS_KEY_ID=setup AWS_SECRET_ACCESS_KEY=setup AWS_DEFAULT_REGION=us-east-1 \
        "$aws_cli" --endpoint-url "$endpoint" "$@"; }
    setup iam create-user --user-name trelvane >/dev/null
    setup iam put-user-policy --user-name trelvane --policy-name all \
        --policy-document '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"*","Resource":"*"}]}'
    read -r key_id secret < <(setup iam create-access-key --user-name trelvane \
        --query 'AccessKey.[AccessKeyId,SecretAccessKey]' --output text)
    setup s3api create-bucket --bucket "$bucket" >/dev/null
else
    curl -s -o /dev/null -X PUT "$endpoint/$bucket"
fi
if [ -z "$secret" ] || ! kill -0 "${pids[0]}" 2>/dev/null; then
    cat "$work/moto.log"
    echo "0 passed, 1 failed: moto_server did not start"
    exit 1
fi
# The secret goes by the environment, as it would in service.
export TRELVANE_S3_SECRET=$secret
s3=(--s3 "$endpoint" --bucket "$bucket" --key-id "$key_id")

alice=$("$server" user add alice "${s3[@]}" | tail -n 1)
bob=$("$server" user add bob "${s3[@]}" | tail -n 1)
check "a user's token comes back from the object store" '[[ "$alice" =~ ^[0-9a-f]{64}$ ]]'
check "the secret never on the command line" '! "$server" user add carol "${s3[@]}" --secret "$secret" 2>/dev/null'
check "plain http to a store elsewhere is refused" '! "$server" user add carol --s3 http://192.0.2.1:9 --bucket "$bucket" --key-id "$key_id" 2>/dev/null'
if [ -n "$aws_cli" ]; then
    check "the store refuses a wrong secret" '! TRELVANE_S3_SECRET=wrong-secret "$server" user add carol "${s3[@]}" 2>/dev/null'
    printf '%s\n' "$secret" >"$work/secret"
    check "the secret from a file" '"$server" user add dave "${s3[@]}" --secret-file "$work/secret" | tail -n 1 | grep -Eq "^[0-9a-f]{64}$"'
fi

one=$(free_port) two=$(free_port) lb=$(free_port)
for port in "$one" "$two"; do
    "$server" publish "${s3[@]}" --cache "$work/cache-$port" --refresh 1 --listen "127.0.0.1:$port" --root "$page" \
        2>"$work/reader-$port.log" &
    pids+=($!)
done
cat >"$work/haproxy.cfg" <<CFG
global
    maxconn 200
defaults
    mode http
    timeout connect 5s
    timeout client 30s
    timeout server 30s
frontend readers
    bind 127.0.0.1:$lb
    default_backend readers
backend readers
    balance roundrobin
    server one 127.0.0.1:$one
    server two 127.0.0.1:$two
CFG
haproxy -f "$work/haproxy.cfg" -q &
pids+=($!)
for port in "$one" "$two" "$lb"; do
    for _ in $(seq 100); do
        (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.2
    done
done
for p in "${pids[@]}"; do
    if ! kill -0 "$p" 2>/dev/null; then
        cat "$work"/reader-*.log
        echo "$passes passed, $((failures + 1)) failed: a reader or haproxy did not start"
        exit 1
    fi
done

"$cli" sample "$work/s.kdb" >/dev/null
base="http://127.0.0.1:$lb"
link=$(TRELVANE_TOKEN=$alice "$cli" publish "$work/s.kdb" --service "$base" 2>"$work/publish.err" | tail -n 1)
name=${link##*?n=}
check "published through the balancer ($link)" '[[ "$link" =~ ^$base/userupload1/diagram.php\?n=[0-9a-f]{32}$ ]]'
check "a wrong token publishes nothing" '! TRELVANE_TOKEN=$bob$bob "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null'
for port in "$one" "$two"; do
    check "reader $port refuses a wrong token" '[ "$(status_of -H "Authorization: Bearer $(printf %064d 0)" "http://127.0.0.1:$port/userupload1/upload.php?rid=1&oa=1")" = 401 ]'
    check "reader $port refuses another user the name" '[ "$(status_of -H "Authorization: Bearer $bob" "http://127.0.0.1:$port/userupload1/upload.php?rid=1&dbname=$name&oa=1")" = 403 ]'
done

q() { python3 -c 'import json,sys,urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
# Asked with the balancer's host name, so that addresses in the answers are the same.
ask() { fetch -H "Host: 127.0.0.1:$lb" "http://127.0.0.1:$1/userupload1/processaction.php?q=$(q "$2")"; }
map="{\"action\":\"map\",\"id\":-1,\"database\":\"$name\"}"
record="{\"action\":\"repository\",\"id\":2,\"preview\":0,\"database\":\"$name\"}"
page1=$(fetch "http://127.0.0.1:$one/userupload1/diagram.php?n=$name")
page2=$(fetch "http://127.0.0.1:$two/userupload1/diagram.php?n=$name")
check "both readers serve the diagram page" '[ -n "$page1" ] && [ "$page1" = "$page2" ] && grep -q "start.php?n=$name" <<<"$page1"'
check "both readers start the page alike" '[ "$(fetch "http://127.0.0.1:$one/userupload1/start.php?n=$name")" = "$(fetch "http://127.0.0.1:$two/userupload1/start.php?n=$name")" ]'
map1=$(ask "$one" "$map")
map2=$(ask "$two" "$map")
check "both readers answer map alike" '[ -n "$map1" ] && [ "$map1" = "$map2" ] && grep -q "\"n\"" <<<"$map1"'
check "no record 2 before the publication again" '[ "$(ask "$one" "$record")" = "{\"r\":-1}" ]'
check "a reader keeps the snapshot in its private cache" '[ "$(stat -c %a "$work/cache-$one")" = 700 ] && [ -n "$(ls "$work/cache-$one/snapshots")" ]'

# The same name again with an archived page: both readers switch to the new snapshot.
printf '<html><body><p>Bericht</p></body></html>' >"$work/bericht.htm"
"$cli" archive "$work/s.kdb" "$work/bericht.htm" >/dev/null
again=$(TRELVANE_TOKEN=$alice "$cli" publish "$work/s.kdb" --service "$base" 2>/dev/null | tail -n 1)
check "publishing again keeps the name" '[ "$again" = "$link" ]'
switched() {
    for _ in $(seq 50); do
        [ "$(ask "$1" "$record")" = "{\"f\":\"$base/userupload1/record.php?n=$name&id=2&p=0\",\"r\":0}" ] && return 0
        sleep 0.2
    done
    return 1
}
check "reader one switched to the new snapshot" 'switched "$one"'
check "reader two switched to the new snapshot" 'switched "$two"'
check "both readers answer map alike after the switch" '[ "$(ask "$one" "$map")" = "$(ask "$two" "$map")" ]'
check "the record comes through the balancer" 'fetch "$base/userupload1/record.php?n=$name&id=2&p=0" | grep -q "<p>Bericht</p>"'
check "nothing secret in the readers' output" '! grep -q -e "$secret" -e "$alice" "$work"/reader-*.log'

if [ -n "$store_test" ]; then
    TRELVANE_TEST_S3_ENDPOINT=$endpoint TRELVANE_TEST_S3_BUCKET=$bucket TRELVANE_TEST_S3_KEY_ID=$key_id \
        "$store_test" --gtest_filter='PublishStoreS3Test.*' \
        >"$work/store.log" 2>&1
    rc=$?
    check "the store's rules hold on the object store" '[ "$rc" = 0 ] && ! grep -q SKIPPED "$work/store.log" || { cat "$work/store.log"; false; }'
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
