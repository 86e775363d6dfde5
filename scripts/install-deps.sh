#!/usr/bin/env bash
# Installs, idempotently, every Debian package the project builds, tests and runs with.
# Only what is missing is installed; a machine that has everything is left untouched.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
    # core libraries
    libsqlite3-dev sqlite3 libjsoncpp-dev libexpat1-dev libcurl4-openssl-dev libssl-dev
    libpoppler-cpp-dev libzip-dev libcpp-httplib-dev libstemmer-dev libbz2-dev libgumbo-dev
    # the publishing token in the desktop keyring, and a keyring of its own for its test
    libsecret-1-dev gnome-keyring libsecret-tools
    # document converters run by the extraction helper, and the peers of its benchmarks
    antiword catdoc poppler-utils
    # writes the legacy spreadsheets the converter tests read
    python3-xlwt
    # Qt 6
    qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
    qt6-webchannel-dev qt6-image-formats-plugins qt6-svg-dev qt6-l10n-tools
    # tests and measurements
    libgtest-dev libgmock-dev libbenchmark-dev python3
    # the online service's readers behind a load balancer, and their load figures
    haproxy wrk
    # the RDF/XML import's peer (rapper)
    raptor2-utils
    # running without a screen; the page's browser tests
    xvfb xauth chromium
)

# Node.js with npm may come from another Debian source than ours; only a machine without
# it gets Debian's.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: nothing missing"
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    SUDO=sudo
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
