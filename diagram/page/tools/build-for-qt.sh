#!/usr/bin/env bash
# Builds the page into OUTDIR for the application's Qt resources: installs the npm libraries when
# they are missing or the lock file changed, then runs the page's build.
set -euo pipefail
out="$1"
cd "$(dirname "$0")/.."
stamp=node_modules/.package-lock.stamp
if [ ! -d node_modules ] || ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund
    cp package-lock.json "$stamp"
fi
node tools/build.mjs "$out"
