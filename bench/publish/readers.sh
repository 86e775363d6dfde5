#!/usr/bin/env bash
# Reader figures of the online service on loopback, measured with wrk at 50 connections: the
# diagram's "map" request answered by one service process, by two behind haproxy (both on one
# data folder), and, as the floor, the same request answered by `trelvane-server serve` on the
# same knowledge base. Also checks that both readers and the balancer give the same answer.
# Where moto_server is at hand, the same with the service's data in an S3-compatible store
# (moto_server on loopback): one reader, and two with caches of their own behind haproxy.
# Usage: readers.sh SERVER CLI PAGE_FOLDER [SECONDS]
set -u
server="$1"
cli="$2"
page="$3"
seconds="${4:-8}"
for tool in wrk haproxy; do
    command -v "$tool" >/dev/null || { echo "no $tool: apt-get install $tool"; exit 1; }
done
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
fetch() { curl -s --retry 30 --retry-connrefused --retry-max-time 20 "$@"; }

"$cli" sample "$work/s.kdb" >/dev/null
token=$("$server" user add bench --data "$work/data" | tail -n 1)
base=$((30000 + $$ % 20000))
one=$base two=$((base + 1)) lb=$((base + 2)) serve=$((base + 3))
"$server" publish --data "$work/data" --listen "127.0.0.1:$one" --root "$page" 2>/dev/null &
pids+=($!)
fetch -o /dev/null "http://127.0.0.1:$one/userupload1/diagram.php"
link=$(TRELVANE_TOKEN=$token "$cli" publish "$work/s.kdb" --service "http://127.0.0.1:$one" | tail -n 1)
name=${link##*?n=}
"$server" publish --data "$work/data" --listen "127.0.0.1:$two" --root "$page" 2>/dev/null &
pids+=($!)
cat >"$work/haproxy.cfg" <<CFG
global
    maxconn 1000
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
"$server" serve "$work/s.kdb" --port "$serve" --root "$page" 2>"$work/serve.log" &
pids+=($!)
request="{\"action\":\"map\",\"id\":-1,\"database\":\"$name\"}"
fetch -o /dev/null "http://127.0.0.1:$two/userupload1/diagram.php?n=$name"
fetch -o /dev/null "http://127.0.0.1:$lb/userupload1/diagram.php?n=$name"
a=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$one/userupload1/processaction.php")
b=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$two/userupload1/processaction.php")
c=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$lb/userupload1/processaction.php")
d=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$lb/userupload1/processaction.php")
if [ -n "$a" ] && [ "$a" = "$b" ] && [ "$a" = "$c" ] && [ "$a" = "$d" ]; then
    echo "same answer from both readers and through haproxy (${#a} bytes)"
else
    echo "ANSWERS DIFFER"
    exit 1
fi
for k in $(seq 100); do
    servetoken=$(grep -o '#token=[0-9a-f]*' "$work/serve.log" | head -n 1 | cut -d= -f2)
    [ -n "$servetoken" ] && break
    sleep 0.1
done

cat >"$work/post.lua" <<'LUA'
wrk.method = "POST"
wrk.body = os.getenv("BODY")
wrk.headers["Content-Type"] = "text/plain;charset=UTF-8"
if os.getenv("TOKEN") ~= "" then
    wrk.headers["X-Trelvane-Token"] = os.getenv("TOKEN")
end
done = function(summary, latency, requests)
    io.write(string.format("RESULT %.0f req/s p50 %.1f ms p95 %.1f ms errors: status %d, connect %d, read %d, write %d, timeout %d\n",
        summary.requests / (summary.duration / 1e6), latency:percentile(50) / 1000,
        latency:percentile(95) / 1000, summary.errors.status, summary.errors.connect, summary.errors.read,
        summary.errors.write, summary.errors.timeout))
end
LUA
measure() { # label, url, token
    local out
    out=$(BODY="$request" TOKEN="$3" wrk -t2 -c50 -d"${seconds}s" -s "$work/post.lua" "$2" 2>&1 | grep RESULT)
    printf '%-40s %s\n' "$1" "${out#RESULT }"
}
measure "floor: serve, one process" "http://127.0.0.1:$serve/processaction" "$servetoken"
measure "service, one reader" "http://127.0.0.1:$one/userupload1/processaction.php" ""
measure "service, two readers behind haproxy" "http://127.0.0.1:$lb/userupload1/processaction.php" ""

moto=$(command -v moto_server || echo /root/.pyenv/shims/moto_server)
if [ ! -x "$moto" ]; then
    echo "no moto_server: no figures on the object store"
    exit 0
fi
# Ports the system has just called free: fixed ones near the others collided now and then with
# the ports of the many outgoing connections to the store.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
s3port=$(free_port) s3one=$(free_port) s3two=$(free_port) s3lb=$(free_port)
"$moto" -H 127.0.0.1 -p "$s3port" >"$work/moto.log" 2>&1 &
pids+=($!)
fetch -o /dev/null -X PUT "http://127.0.0.1:$s3port/bench"
export TRELVANE_S3_SECRET=not-a-real-secret
s3=(--s3 "http://127.0.0.1:$s3port" --bucket bench --key-id BENCH)
s3token=$("$server" user add bench "${s3[@]}" | tail -n 1)
for port in "$s3one" "$s3two"; do
    "$server" publish "${s3[@]}" --cache "$work/cache-$port" --listen "127.0.0.1:$port" --root "$page" \
        2>"$work/reader-$port.log" &
    pids+=($!)
done
sed -e "s/:$lb/:$s3lb/" -e "s/:$one\$/:$s3one/" -e "s/:$two\$/:$s3two/" "$work/haproxy.cfg" >"$work/haproxy-s3.cfg"
haproxy -f "$work/haproxy-s3.cfg" -q &
pids+=($!)
fetch -o /dev/null "http://127.0.0.1:$s3one/userupload1/diagram.php"
fetch -o /dev/null "http://127.0.0.1:$s3two/userupload1/diagram.php"
fetch -o /dev/null "http://127.0.0.1:$s3lb/userupload1/diagram.php"
cp "$work/s.kdb" "$work/s3.kdb"
s3link=$(TRELVANE_TOKEN=$s3token "$cli" publish "$work/s3.kdb" --service "http://127.0.0.1:$s3lb" | tail -n 1)
s3name=${s3link##*?n=}
request="{\"action\":\"map\",\"id\":-1,\"database\":\"$s3name\"}"
a=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$s3one/userupload1/processaction.php")
b=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$s3two/userupload1/processaction.php")
c=$(fetch -X POST --data-binary "$request" "http://127.0.0.1:$s3lb/userupload1/processaction.php")
if [ -n "$a" ] && [ "$a" = "$b" ] && [ "$a" = "$c" ]; then
    echo "object store: same answer from both readers and through haproxy (${#a} bytes)"
else
    echo "OBJECT STORE ANSWERS DIFFER (name ${s3name:-none}): ${#a}, ${#b}, ${#c} bytes"
    printf '%.200s\n' "$a" "$b" "$c"
    cat "$work"/reader-*.log
    exit 1
fi
measure "object store: service, one reader" "http://127.0.0.1:$s3one/userupload1/processaction.php" ""
measure "object store: two readers behind haproxy" "http://127.0.0.1:$s3lb/userupload1/processaction.php" ""
