#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# in a build folder of their own and runs each for a bounded time. Fails on any crash, leak,
# sanitizer report, failed check, or a work area above the memory limit. Without clang and its
# libFuzzer (packages clang, libclang-rt-14-dev) it says so and skips.
#   fuzz.sh [build folder]     (default: build-fuzz)
# Environment: FUZZ_SECONDS, the run time of each target (default 30: on two cores the fuzz build
# takes two minutes and the six targets three).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
. "$here/scripts/lib.sh"
build=$(build_folder "${1:-}" build-fuzz)
seconds=${FUZZ_SECONDS:-30}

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

corpus="$build/corpus"
mkdir -p "$corpus"/{UnZipStream,MachineProfile,IniFile,ServiceConfig,ComPortClient,ShdrClientLines,JsonReader}

# Seeds. The stream's: intact records (empty, short, text, with bytes after the record) made by
# zlib itself. The files': the shipped samples, and hand-made ones for what the samples lack.
cp "$here/data/samples/Machine.ini" "$corpus/MachineProfile/"
cp "$here/data/samples/Machine.ini" "$here/data/Language/English.Ini" "$here/packaging/link.conf" "$corpus/IniFile/"
cp "$here/packaging/link.conf" "$corpus/ServiceConfig/"
python3 - "$corpus" <<'PY'
import struct, sys, zlib
corpus = sys.argv[1]
def record(content):
    compressed = zlib.compress(content)
    return struct.pack('<II', len(content), len(compressed)) + compressed
IAC, SB, SE, WILL, DO = 255, 250, 240, 251, 253
def comport(command, value=b''):
    return bytes([IAC, SB, 44, command + 100]) + value.replace(b'\xff', b'\xff\xff') + bytes([IAC, SE])
profile = ('[Machine]\r\nName="Lathe 3 "\r\nStaleAfter=1500\r\n[Bits]\r\n0=Cycle running\r\n7=Emergency stop\r\n'
           '[States]\r\n1=Emergency stop|7|emergency|#D32F2F\r\n2=Running|0 !7|running|#388E3C\r\n'
           '3=Idle||idle|#9E9E9E\r\n[Shifts]\r\n1=22:00-06:00\r\n')
seeds = {
    'UnZipStream/empty': record(b''),
    'UnZipStream/short': record(b'G01 X10\r'),
    'UnZipStream/text': record(b'N0010 G01 X12.500 Y-3.250 F300\r' * 40),
    'UnZipStream/trailing': record(b'M30\r') + b'TAIL',
    'MachineProfile/crlf-quoted': profile.encode(),
    'MachineProfile/utf16': b'\xff\xfe' + profile.encode('utf-16-le'),
    # Values at the bound: one that needs its quotes, one that a read cuts.
    'MachineProfile/longest': ('[Machine]\nName="\'' + 'x' * 2045 + '\'"\n[Bits]\n0=' + 'y' * 2100 + '\n').encode(),
    'IniFile/utf8-mark': b'\xef\xbb\xbf[Main]\nPort=2\n[Main]\nPort=3\n',
    'IniFile/lone-cr': b'[A]\rx = \' y \'\r;note\r[B]\rz="q"',
    'ServiceConfig/two-controllers': (b'[Controllers]\nLathe=rfc2217://127.0.0.1:4001\nMill=/dev/ttyS0\n'
                                      b'[Lathe]\nBaud=6\nPollInterval=200\n[MTConnect]\nLathe=7878\n'
                                      b'[Profiles]\nMill=mill.ini\n[Broker]\nAddress=mqtt://broker.local\n'
                                      b'TopicPrefix=plant/line-7\nClientId=line-7\nKeepalive=30\nUser=line-7\n'),
    'ComPortClient/agreed': (bytes([IAC, DO, 0, IAC, WILL, 0, IAC, DO, 44, IAC, WILL, 44, IAC, DO, 1])
                             + comport(1, struct.pack('>I', 38400)) + comport(2, b'\x07') + comport(3, b'\x03')
                             + comport(4, b'\x02') + comport(7, b'\x30') + comport(12, b'\x01')
                             + b'\x12%\xff\xffN0010\r\x14' + comport(8) + comport(9)),
    'ShdrClientLines/pings': b'* PING\r\n* PING\nhello\r\n\x01\xff garbage\n* PI' + b'NG\n',
    'JsonReader/reason': b'{"start":"2026-12-19T10:38:00.000Z","reason":"Tool change","by":"Li \\u674e"}',
    'JsonReader/scrap': b'{"count":2,"by":"night shift","list":[1.5e3,-0,true,false,null,{}]}',
}
for name, data in seeds.items():
    with open(f'{corpus}/{name}', 'wb') as file:
        file.write(data)
PY

# Each target for the time given, in a folder where libFuzzer may leave files. Any input that
# fails is kept beside the build as crash-*, leak-*, oom-* or timeout-*.
# A record may ask for at most RS232_ZIP_MAX_RATIO times its compressed length, a few MiB for
# inputs of the default maximum length; a 64 MiB malloc limit catches any larger work area, and
# holds for the parsers too, whose work areas are a few times their input.
cd "$build"
for target in UnZipStream MachineProfile IniFile ServiceConfig ComPortClient ShdrClientLines JsonReader; do
  echo "== fuzz $target for $seconds s"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/bin/${target}_fuzz" -max_total_time="$seconds" -malloc_limit_mb=64 -timeout=10 \
    -artifact_prefix="$build/$target-" -print_final_stats=1 "$corpus/$target" </dev/null
done
