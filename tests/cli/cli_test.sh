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

# import, export, undo and redo work on the document as the program does, and save at the end.
printf 'A;kennt;B\r\nB;mag;C\r\nD\r\n' >"$work/list.csv"
root=$("$cli" import "$work/k.kdb" "$work/list.csv")
check "import creates the knowledge base and prints the first item" '[ $? -eq 0 ] && [ "$root" -ge 1 ] && [ -s "$work/k.kdb" ]'
counts() { "$cli" info "$1" | grep -E '^(items|relations|undosteps|redosteps):' | tr '\n' ' '; }
check "import makes one undo step" '[ "$(counts "$work/k.kdb")" = "items: 4 relations: 2 undosteps: 1 redosteps: 0 " ]'
"$cli" import "$work/k.kdb" "$work/list.csv" >/dev/null
check "importing again merges by URI" '[ "$(counts "$work/k.kdb")" = "items: 4 relations: 2 undosteps: 2 redosteps: 0 " ]'

"$cli" export "$work/k.kdb" "$work/out.csv"
check "export writes the header first" '[ $? -eq 0 ] && head -c 60 "$work/out.csv" | grep -q "Encoding"'
"$cli" import "$work/copy.kdb" "$work/out.csv" >/dev/null
"$cli" export "$work/copy.kdb" "$work/again.csv"
stampless() { sed -E 's/((cru|crd|lmu|lmd)\\"" : )[-+0-9.eE]+/\1#/g' "$1"; }
check "export, import, export gives the same text apart from the stamps" \
    '[ -s "$work/again.csv" ] && [ "$(stampless "$work/out.csv")" = "$(stampless "$work/again.csv")" ]'

out=$("$cli" undo "$work/k.kdb")
check "undo replays one step" '[ "$out" = 1 ] && [ "$(counts "$work/k.kdb")" = "items: 4 relations: 2 undosteps: 1 redosteps: 1 " ]'
out=$("$cli" undo "$work/k.kdb" 5)
check "undo of more steps than there are stops at the first" '[ "$out" = 1 ] && [ "$(counts "$work/k.kdb")" = "items: 0 relations: 0 undosteps: 0 redosteps: 2 " ]'
out=$("$cli" redo "$work/k.kdb" 2)
check "redo brings both back" '[ "$out" = 2 ] && [ "$(counts "$work/k.kdb")" = "items: 4 relations: 2 undosteps: 2 redosteps: 0 " ]'
check "redo keeps the keys" '[ "$(sqlite3 "$work/k.kdb" "SELECT ItemID FROM Items WHERE URI=\"A\";")" = "$root" ]'

"$cli" export "$work/k.kdb" "$work/publish.kdb" --mask 0x10
check "export as a knowledge base copy leaves out the journal" \
    '[ $? -eq 0 ] && [ "$(counts "$work/publish.kdb")" = "items: 4 relations: 2 undosteps: 0 redosteps: 0 " ]'

before=$(sha1sum <"$work/k.kdb")
"$cli" import "$work/k.kdb" "$work/list.csv" --mask 18 >/dev/null 2>"$work/err"
check "a mask without the CSV bit refuses and leaves the file alone" \
    '[ $? -ne 0 ] && [ -s "$work/err" ] && [ "$(sha1sum <"$work/k.kdb")" = "$before" ]'
"$cli" import "$work/fresh.kdb" "$work/missing.csv" >/dev/null 2>"$work/err"
check "a missing source creates nothing" '[ $? -ne 0 ] && [ ! -e "$work/fresh.kdb" ]'
"$cli" import "$work/k.db" "$work/list.csv" >/dev/null 2>"$work/err"
check "import wants a .kdb name" '[ $? -ne 0 ] && [ ! -e "$work/k.db" ]'
"$cli" export "$work/k.kdb" "$work/out.doc" 2>"$work/err"
check "export to an unknown ending fails" '[ $? -ne 0 ] && [ ! -e "$work/out.doc" ]'
"$cli" undo "$work/k.kdb" zwei 2>"$work/err"
check "undo with a bad number shows why" '[ $? -eq 2 ] && grep -q "zwei" "$work/err"'
"$cli" undo "$work/text.kdb" 2>"$work/err"
check "undo refuses a file that is no knowledge base" '[ $? -ne 0 ] && [ "$(sha1sum <"$work/text.kdb")" = "$(printf "Name;Beschreibung\n" | sha1sum)" ]'

# The sample knowledge base of the first start.
"$cli" sample "$work/Beispiel.kdb" 2>"$work/err"
check "sample creates a knowledge base without undo steps" \
    '[ $? -eq 0 ] && [ "$(counts "$work/Beispiel.kdb")" = "items: 36 relations: 46 undosteps: 0 redosteps: 0 " ]'
before=$(sha1sum <"$work/Beispiel.kdb")
"$cli" sample "$work/Beispiel.kdb" 2>"$work/err"
check "sample refuses an existing file and leaves it alone" \
    '[ $? -eq 1 ] && grep -q "Beispiel.kdb" "$work/err" && [ "$(sha1sum <"$work/Beispiel.kdb")" = "$before" ]'
"$cli" sample "$work/Beispiel.csv" 2>"$work/err"
check "sample wants a .kdb name" '[ $? -eq 1 ] && [ -s "$work/err" ] && [ ! -e "$work/Beispiel.csv" ]'

# The diagram as vector graphics: every item name as text, any scale, a missing root refused.
"$cli" export "$work/Beispiel.kdb" "$work/plan.svg"
check "export writes the diagram as SVG" '[ $? -eq 0 ] && grep -q "<svg" "$work/plan.svg" && ! grep -q "<image" "$work/plan.svg"'
check "the SVG names the root and its neighbours as text" \
    '[ "$(grep -c "<tspan" "$work/plan.svg")" -ge 10 ] && grep -q "<title>Wissen bewahren</title>" "$work/plan.svg"'
"$cli" export "$work/Beispiel.kdb" "$work/plan.pdf" --scale 0.5
check "export writes the diagram as PDF with its text" \
    '[ $? -eq 0 ] && head -c 5 "$work/plan.pdf" | grep -q "%PDF" && pdftotext "$work/plan.pdf" - 2>/dev/null | grep -q "Wissen bewahren"'
"$cli" export "$work/Beispiel.kdb" "$work/none.svg" --root 999999 2>"$work/err"
check "a root that is not there draws nothing" '[ $? -eq 1 ] && grep -q 999999 "$work/err" && [ ! -e "$work/none.svg" ]'
"$cli" export "$work/Beispiel.kdb" "$work/none.svg" --scale 0 2>"$work/err"
check "a scale of 0 is refused" '[ $? -eq 2 ] && [ ! -e "$work/none.svg" ]'

"$cli" frobnicate 2>"$work/err"
check "unknown command shows usage" '[ $? -eq 2 ] && grep -q "trelvane-cli" "$work/err"'

# Documents: text through the extraction helper, the preview as PNG, relevant words per file.
docs="$(dirname "$0")/../../../shared/testdata/textextract"
out=$("$cli" extract "$docs/html/standardized_text.html")
check "extract prints the text" '[ $? -eq 0 ] && [ "$(tr -s " \r\n" " " <<<"$out" | sed "s/ $//")" = "the quick brown fox jumps over the lazy dog" ]'
"$cli" extract "$docs/pdf/standardized_text.pdf" --preview "$work/page.png" >/dev/null
check "extract writes the preview" '[ $? -eq 0 ] && head -c 8 "$work/page.png" | grep -q PNG'
"$cli" extract "$docs/rtf/raw_text.rtf" --preview "$work/none.png" >/dev/null 2>"$work/err"
check "no preview is said" '[ $? -eq 1 ] && [ -s "$work/err" ] && [ ! -e "$work/none.png" ]'
"$cli" extract "$work/missing.pdf" 2>"$work/err"
check "extract of a missing file fails" '[ $? -eq 1 ] && grep -q "missing.pdf" "$work/err"'
printf 'violin cello viola orchestra violin\n' >"$work/music.txt"
printf 'tractor harvest wheat field tractor\n' >"$work/farm.txt"
# An ordinary word counts only where its share of the file is above five times its share of all text.
for k in $(seq 1 30); do printf 'filler words only here\n'; done >"$work/filler.txt"
out=$("$cli" words --language eng "$work/music.txt" "$work/farm.txt" "$work/filler.txt")
check "words lists each file's words with weights" '[ $? -eq 0 ] && grep -q "^  violin	0\.[0-9]*$" <<<"$out" && grep -q "^  tractor	" <<<"$out"'
"$cli" words --language klingon "$work/music.txt" 2>"$work/err"
check "words refuses an unknown language" '[ $? -eq 2 ] && grep -q klingon "$work/err"'

# Archiving and search in the archived text.
"$cli" new "$work/archive.kdb"
mkdir -p "$work/docs/sub"
cp "$docs/pdf/raw_text.pdf" "$work/docs/"
printf 'Die Brücke über den Fluss\n' >"$work/docs/sub/notiz.txt"
mkfifo "$work/docs/pipe.txt"
out=$("$cli" archive "$work/archive.kdb" "$work/docs" --mask '*.pdf|*.txt' 2>"$work/err")
check "archive keeps what it read and names what it did not" '[ $? -eq 1 ] && grep -q "^2 " <<<"$out" && grep -q "pipe.txt" "$work/err"'
out=$("$cli" info "$work/archive.kdb")
check "archived records are saved" 'grep -q "^records: 2" <<<"$out"'
out=$("$cli" search "$work/archive.kdb" LOFI)
check "search finds a word of the PDF" '[ $? -eq 0 ] && grep -q "	raw_text	.*lofi" <<<"$out"'
out=$("$cli" search "$work/archive.kdb" "brue")
check "search folds umlauts and takes prefixes" '[ $? -eq 0 ] && grep -q "	notiz	Die Brücke" <<<"$out"'
"$cli" undo "$work/archive.kdb" >/dev/null
"$cli" search "$work/archive.kdb" lofi >/dev/null 2>"$work/err"
check "search after undo finds nothing" '[ $? -eq 1 ] && [ -s "$work/err" ]'
"$cli" archive "$work/archive.kdb" "$work/docs" --no-subdirs --mask '*.txt' >/dev/null 2>&1
check "archive without subfolders skips them" '"$cli" info "$work/archive.kdb" | grep -q "^records: 0"'

# capture: a small site on loopback, served by Python's own server.
if command -v python3 >/dev/null 2>&1; then
    mkdir -p "$work/site"
    for i in 0 1 2 3 4; do
        {
            printf '<html><head><title>Seite %s</title></head><body><p>Die Seite %s erklärt das Thema Nummer %s sehr ausführlich.</p>' "$i" "$i" "$i"
            for k in $((i * 2 + 1)) $((i * 2 + 2)); do [ "$k" -le 4 ] && printf '<a href="p%s.html">Seite %s</a>' "$k" "$k"; done
            printf '</body></html>\n'
        } >"$work/site/p$i.html"
    done
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/http.log" 2>&1 &
    server=$!
    port=""
    for _ in $(seq 1 50); do
        port=$(grep -o 'port [0-9]*' "$work/http.log" | grep -o '[0-9]*' | head -1)
        [ -n "$port" ] && break
        sleep 0.1
    done
    out=$("$cli" capture "$work/cap.kdb" "http://127.0.0.1:$port/p0.html" --levels 3 --urls 2 2>"$work/err")
    check "capture prints the root item" '[ $? -eq 0 ] && [ "$out" -ge 1 ]'
    out=$("$cli" info "$work/cap.kdb")
    check "capture makes items, records and a tree" 'grep -q "^items: 5$" <<<"$out" && grep -q "^records: 5$" <<<"$out" && grep -q "^relations: 4$" <<<"$out" && grep -q "^undosteps: 1$" <<<"$out"'
    "$cli" capture "$work/cap.kdb" "file:///etc/passwd" >/dev/null 2>"$work/err"
    check "capture of a file address fails and says so" '[ $? -eq 1 ] && grep -q "passwd" "$work/err"'
    "$cli" capture "$work/cap.kdb" "http://127.0.0.1:$port/p0.html" --pages x 2>"$work/err"
    check "capture refuses a bad number" '[ $? -eq 2 ]'
    printf 'User-agent: *\nDisallow: /p2.html\n' >"$work/site/robots.txt"
    "$cli" capture "$work/robots.kdb" "http://127.0.0.1:$port/p0.html" --levels 3 --urls 2 >/dev/null 2>&1
    check "capture leaves out what robots.txt refuses" '"$cli" info "$work/robots.kdb" | grep -q "^records: 4$"'
    "$cli" capture "$work/norobots.kdb" "http://127.0.0.1:$port/p0.html" --levels 3 --urls 2 --no-robots >/dev/null 2>&1
    check "capture with --no-robots takes every page" '"$cli" info "$work/norobots.kdb" | grep -q "^records: 5$"'
    # Pictures of the pages from the off-screen browser, without a display.
    env -u DISPLAY "$cli" capture "$work/prev.kdb" "http://127.0.0.1:$port/p0.html" --pages 2 --previews \
        >/dev/null 2>"$work/err"
    status=$?
    if ! grep -q "ohne Browser" "$work/err"; then
        check "capture --previews draws each page" '[ $status -eq 0 ] && grep -q "^Gezeichnete Vorschaubilder: 2\.$" "$work/err"'
    fi
    kill "$server"
fi

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
