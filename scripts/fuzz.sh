#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in a build folder of their own and runs each for a bounded time. Fails on any crash, leak,
# sanitizer report, failed check, or a work area above the memory limit. Without clang and its
# libFuzzer (packages clang, libclang-rt-14-dev) it says so and skips.
#   fuzz.sh [build folder]     (default: build-fuzz)
# Environment: FUZZ_SECONDS, the run time of each target (default 60).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}" build-fuzz)
seconds=${FUZZ_SECONDS:-60}

skip() {
  echo "fuzz: SKIPPED: $1 (install clang and libclang-rt-14-dev to fuzz)" >&2
  exit 0
}
command -v clang++ >/dev/null || skip "clang++ not found"
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null || skip "clang++ cannot link libFuzzer"

cmake -S "$here/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

# Seeds: intact records (empty, short, text, with bytes after the record) made by zlib itself.
corpus="$build/corpus/UnZipStream"
mkdir -p "$corpus"
python3 - "$corpus" <<'PY'
import struct, sys, zlib
def record(content):
    compressed = zlib.compress(content)
    return struct.pack('<II', len(content), len(compressed)) + compressed
seeds = {
    'empty': record(b''),
    'short': record(b'G01 X10\r'),
    'text': record(b'N0010 G01 X12.500 Y-3.250 F300\r' * 40),
    'trailing': record(b'M30\r') + b'TAIL',
}
for name, data in seeds.items():
    with open(f'{sys.argv[1]}/seed-{name}', 'wb') as file:
        file.write(data)
PY

# A record may ask for at most RS232_ZIP_MAX_RATIO times its compressed length, a few MiB for
# inputs of the default maximum length; a 64 MiB malloc limit catches any larger work area.
cd "$build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/bin/UnZipStream_fuzz" -max_total_time="$seconds" -malloc_limit_mb=64 -timeout=10 \
  -artifact_prefix="$build/" -print_final_stats=1 "$corpus"
