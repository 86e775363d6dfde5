#!/usr/bin/env bash
# Runs the npm peer parse-gedcom over the file bench_import_gedcom generates (written to
# $TMPDIR/trelvane-gedcombench/people.ged by the benchmark binary given as the first argument,
# build-release/bin/bench_import_gedcom by default), after installing the package from the lock
# file when it is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bench="${1:-build-release/bin/bench_import_gedcom}"
file="${TMPDIR:-/tmp}/trelvane-gedcombench/people.ged"
mkdir -p "$(dirname "$file")"
[ -f "$file" ] || TRELVANE_BENCH_GEDCOM_FILE="$file" "$bench" --benchmark_filter='^BM_FloorSplitLines$' >/dev/null
cd "$here"
[ -d node_modules ] || npm ci --no-audit --no-fund --ignore-scripts
node peer.mjs "$file"
