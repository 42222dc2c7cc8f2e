#!/usr/bin/env bash
# Configures and builds one build folder, warnings as errors: build.sh [folder] [extra cmake arguments...]
# The folder defaults to build/ in the checkout; BUILD_TYPE picks the build type (RelWithDebInfo).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
dir=$(build_folder "${1:-}")
shift $(($# > 0 ? 1 : 0))
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DTIMER_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
