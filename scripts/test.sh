#!/usr/bin/env bash
# Checks that no two paths differ only by letter case, installs what is missing, builds, and
# runs every test: once as built, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets for a bounded time. Every build stops on a
# warning, the Release build too (built, not tested again: its optimiser warns where the others
# do not).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
echo "== paths"
bash scripts/check-case.sh
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build and test"
bash scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300

echo "== the program on a shop PC: owners, unwritable settings, named pipes"
bash scripts/check-shop-pc.sh build

echo "== installed copies: cmake --install and the Debian package"
bash scripts/check-install.sh build

echo "== Release build"
BUILD_TYPE=Release bash scripts/build.sh build-release

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
BUILD_TYPE=Debug bash scripts/build.sh build-sanitize -DTIMER_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs" --timeout 600

echo "== fuzz"
bash scripts/fuzz.sh
