#!/usr/bin/env bash
# The command line as a person uses it: exit codes, what it prints, and that it leaves foreign
# files alone.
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
check "new succeeds" '[ $? -eq 0 ] && [ -s "$work/a.kdb" ]'

out=$("$cli" info "$work/a.kdb")
check "info exits 0" '[ $? -eq 0 ]'
for key in "dbvers: 3" "duc: " "items: 0" "relations: 0" "itemtemplates: 0" "relationtemplates: 0" \
    "records: 0" "users: 1"; do
    check "info prints '$key'" 'grep -q "^$key" <<<"$out"'
done

"$cli" info "$work/missing.kdb" 2>"$work/err"
check "missing file fails" '[ $? -ne 0 ] && [ -s "$work/err" ] && [ ! -e "$work/missing.kdb" ]'

printf 'Name;Beschreibung\n' >"$work/text.kdb"
before=$(sha1sum <"$work/text.kdb")
"$cli" info "$work/text.kdb" 2>"$work/err"
check "text file fails untouched" '[ $? -ne 0 ] && [ -s "$work/err" ] && [ "$(sha1sum <"$work/text.kdb")" = "$before" ]'

: >"$work/empty.kdb"
"$cli" info "$work/empty.kdb" 2>"$work/err"
check "empty file fails untouched" '[ $? -ne 0 ] && [ ! -s "$work/empty.kdb" ]'

sqlite3 "$work/other.db" 'CREATE TABLE Other(x);'
before=$(sha1sum <"$work/other.db")
"$cli" info "$work/other.db" 2>"$work/err"
check "foreign database fails untouched" '[ $? -ne 0 ] && [ "$(sha1sum <"$work/other.db")" = "$before" ]'

"$cli" frobnicate 2>"$work/err"
check "unknown command shows usage" '[ $? -eq 2 ] && grep -q "trelvane-cli" "$work/err"'

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
