#!/usr/bin/env bash
# The diagram page's tests: npm ci when node_modules is missing or the lock changed, the
# build, the node tests of the pure modules, then the end-to-end tests in headless Chromium.
# Ends with "N passed, M failed" and a non-zero exit on any failure.
set -uo pipefail
cd "$(dirname "$0")"

stamp=node_modules/.package-lock.stamp
if [ ! -d node_modules ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund || { echo "npm ci failed"; echo "0 passed, 1 failed"; exit 1; }
    cp package-lock.json "$stamp"
fi

node tools/build.mjs || { echo "build failed"; echo "0 passed, 1 failed"; exit 1; }

passed=0
failed=0
# Runs one node --test invocation and adds its counts from the TAP summary.
run_suite() {
    local out
    out=$(mktemp)
    node --test --test-reporter=tap "$@" 2>&1 | tee "$out"
    local p f
    p=$(grep -E '^# pass [0-9]+' "$out" | tail -1 | awk '{print $3}')
    f=$(grep -E '^# fail [0-9]+' "$out" | tail -1 | awk '{print $3}')
    rm -f "$out"
    if [ -z "$p" ] || [ -z "$f" ]; then
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + p))
    failed=$((failed + f))
}

run_suite tests/*.test.mjs

chromium="${CHROMIUM_PATH:-/usr/bin/chromium}"
if [ -x "$chromium" ]; then
    run_suite --test-concurrency=1 tests/e2e/*.test.mjs
else
    echo "no Chromium at $chromium: the end-to-end tests cannot run"
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
