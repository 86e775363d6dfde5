#!/usr/bin/env bash
# The program as a person starts it, offscreen: on a fixture knowledge base it draws the diagram
# and reports its size; a second start hands its file to the running program and ends at once;
# the first start of a new user writes and opens the sample knowledge base.
set -euo pipefail
trelvane="$1"
cli="$2"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_DOCUMENTS_DIR="$work/home/Dokumente" XDG_RUNTIME_DIR="$work/run" USER="e2e$$"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu"
fail() { echo "FAIL: $*"; exit 1; }

"$cli" new "$work/fixture.kdb" >/dev/null
printf 'Wissen;Lernen\nWissen;Teilen\nWissen;Ordnen\n' > "$work/fixture.csv"
"$cli" import "$work/fixture.kdb" "$work/fixture.csv" >/dev/null

out=$(timeout 120 "$trelvane" --quit-when-ready "$work/fixture.kdb" 2>"$work/err1.txt") || { cat "$work/err1.txt"; fail "the program did not end"; }
echo "$out"
read -r word width height <<<"$(grep '^diagramready' <<<"$out" | head -1)"
[ "${word:-}" = diagramready ] || fail "no diagramready"
[ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "diagram size $width x $height"
grep -q "MRUDatabase=$work/fixture.kdb" "$XDG_CONFIG_HOME/Zentrika/Trelvane.conf" || fail "the opened knowledge base is not remembered"
grep -q "Finished=1" "$XDG_CONFIG_HOME/Zentrika/Trelvane.conf" || fail "a normal end is not recorded"
[ -f "$XDG_DATA_HOME/applications/trelvane.desktop" ] || fail "no desktop entry"
[ -f "$XDG_DATA_HOME/mime/packages/trelvane-kdb.xml" ] || fail "no MIME type for *.kdb"

# A second start while the first runs hands over its file and ends.
timeout 120 "$trelvane" "$work/fixture.kdb" 2>"$work/err2.txt" &
first=$!
for _ in $(seq 1 100); do
    [ -S "$XDG_RUNTIME_DIR/trelvane-$USER" ] && break
    ls "$XDG_RUNTIME_DIR" /tmp 2>/dev/null | grep -q "trelvane-$USER" && break
    sleep 0.2
done
timeout 30 "$trelvane" "$work/fixture.kdb" 2>"$work/err3.txt" || fail "the second start did not end by itself"
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true

# A new user without a remembered knowledge base gets the sample.
rm -rf "$XDG_CONFIG_HOME"
out=$(timeout 120 "$trelvane" --quit-when-ready 2>"$work/err4.txt") || { cat "$work/err4.txt"; fail "the first start did not end"; }
grep -q '^diagramready' <<<"$out" || fail "no diagram on the first start"
sample=$(find "$HOME" -name Beispiel.kdb | head -1)
[ -n "$sample" ] || fail "no sample knowledge base was written"
grep -q "MRUDatabase=$sample" "$XDG_CONFIG_HOME/Zentrika/Trelvane.conf" || fail "the sample was not opened"
echo "app end-to-end: passed"
