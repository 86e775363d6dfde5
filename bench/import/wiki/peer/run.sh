#!/usr/bin/env bash
# Runs the Node peer over the dump bench_import_wiki wrote (its size as the first argument, 10000
# by default), after installing its two npm packages from the lock file when they are missing.
set -euo pipefail
cd "$(dirname "$0")"
[ -d node_modules ] || npm ci --no-audit --no-fund --ignore-scripts
node peer.mjs "${TMPDIR:-/tmp}/trelvane-wikibench/dump-${1:-10000}.xml"
