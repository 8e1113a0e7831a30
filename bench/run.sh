#!/usr/bin/env bash
# The benchmark command: builds what it needs, makes the corpus, and prints one table with every
# figure beside its reference; the table is kept in bench/RESULTS.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
corpus=$build/corpus
bash "$root/.ci/install-deps" bench
[ -f "$corpus/Package.tar" ] || bash "$root/tools/MakeCorpus.sh" "$corpus" >/dev/null
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALVORIN_TESTS=OFF \
  -DTALVORIN_BENCH_PACKAGE="$corpus/Package.tar" >/dev/null
cmake --build "$build" -j2 >/dev/null
# The zlib image that each Windows launcher carries, the program that times it under Wine, and
# the stub that PackSetup make is timed with.
for arch in i686 x86_64; do
  cmake -S "$root" -B "$build-$arch" -DCMAKE_BUILD_TYPE=Release -DTALVORIN_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Toolchain-$arch-w64-mingw32.cmake" -DTALVORIN_HOST_TOOLS="$build" >/dev/null
  cmake --build "$build-$arch" -j2 --target TalvorinZLibImage BenchInflate TalvorinStub >/dev/null
done
python3 "$root/bench/Bench.py" "$build" "$corpus" "$root/bench/RESULTS.md"
