#!/usr/bin/env bash
# "trelvane-cli request": one diagram request against a knowledge base file, the answer printed
# exactly as the page would get it, the change saved.
set -u
cli="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0

check() { # name, condition
    if eval "$2"; then passes=$((passes + 1)); else echo "FAIL: $1"; failures=$((failures + 1)); fi
}

"$cli" new "$work/a.kdb"

"$cli" request "$work/a.kdb" '{"action":"newitem","itemname":"Anna"}' >"$work/out" 2>"$work/err"
check "newitem exits 0" '[ $? -eq 0 ]'
check "answer is the styled object without a final line feed" \
    '[ "$(cat "$work/out")" = "$(printf "{\n   \"i\" : 1,\n   \"r\" : -1\n}")" ] && [ "$(tail -c 1 "$work/out")" = "}" ]'

printf '{"action":"getitem","id":1}' | "$cli" request "$work/a.kdb" - >"$work/out"
check "request from standard input sees the saved item" 'grep -q "\"n\" : \"Anna\"" "$work/out"'

"$cli" request "$work/a.kdb" '{"action":"onitemselected","search":"an"}' >"$work/out" 2>"$work/err"
check "notice answers null" '[ "$(cat "$work/out")" = "null" ]'
check "notice is reported by the host" 'grep -q "^host: notice 1055 .*\"i\":1" "$work/err"'

"$cli" request "$work/a.kdb" '{"action":"shellexecute","file":"file:///home/u/Downloads/run.desktop"}' 2>"$work/err" >/dev/null
check "a local file is not opened without asking, and a host without a window says no" \
    'grep -q "^host: ask open /home/u/Downloads/run.desktop$" "$work/err" && ! grep -q "^host: open" "$work/err"'
"$cli" request "$work/a.kdb" '{"action":"shellexecute","file":"https://example.org/"}' 2>"$work/err" >/dev/null
check "a web address opens without asking" 'grep -q "^host: open https://example.org/$" "$work/err"'

"$cli" request "$work/a.kdb" 'kein json' >"$work/out"
check "text that is not JSON answers nothing" '[ $? -eq 0 ] && [ ! -s "$work/out" ]'

"$cli" request "$work/missing.kdb" '{}' 2>"$work/err"
check "missing knowledge base fails" '[ $? -ne 0 ] && [ ! -e "$work/missing.kdb" ]'

"$cli" request "$work/a.kdb" 2>"$work/err"
check "missing request shows the usage" '[ $? -eq 2 ] && grep -q "request" "$work/err"'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
