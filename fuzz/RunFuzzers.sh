#!/usr/bin/env bash
# Builds every fuzz target with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz, replays each target's seeds and known-bad inputs, then fuzzes each target for
# FUZZ_SECONDS (default 60; 0 replays only), one after the other in one process each. New
# inputs go to build-fuzz/corpus-work/<target>, a failing input to build-fuzz/artifacts/<target>.
# FuzzPacketHeader also runs as a 32-bit program (build-fuzz-i386) when this machine builds and
# runs 32-bit programs, and then its time is shared between the two.
# Ends with one line "N passed, M failed", one count per run; exits non-zero on a failure.
#
#   bash fuzz/RunFuzzers.sh                     FUZZ_SECONDS=3600 bash fuzz/RunFuzzers.sh
#
# Any argument is ignored (tests/run-all.sh passes its build folder).
set -uo pipefail
fuzz=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$fuzz")
build=$root/build-fuzz
build32=$root/build-fuzz-i386
seconds=${FUZZ_SECONDS:-60}
targets=(FuzzExpandPacket FuzzPacketHeader FuzzPackerRoundTrip FuzzCommandLine FuzzDecompressPacket FuzzStubImage)
passed=0
failed=0

# Every target's inputs stay far below the memory limit (each target caps the sizes it lets
# through); the slowest single input, a command line of thousands of arguments, takes seconds.
common=(-rss_limit_mb=2048 -timeout=30 -print_final_stats=1)
declare -A extra=(
  # Room for arguments past the 4,096-byte limit, twice over.
  [FuzzCommandLine]=-max_len=10000
  [FuzzPackerRoundTrip]=-max_len=8192
  # Room for a stub of a few sections, made or not.
  [FuzzStubImage]=-max_len=12288
  # 16 header bytes and a claimed length; value profiles lead it to the exact limits.
  [FuzzPacketHeader]="-max_len=20 -use_value_profile=1"
)

mkdir -p "$build"
if ! cmake -S "$fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
       -DCMAKE_CXX_COMPILER=clang++-14 >"$build/configure.log" 2>&1 \
   || ! cmake --build "$build" -j1 --target "${targets[@]}" >"$build/build.log" 2>&1; then
  echo "fuzz build failed:"
  tail -30 "$build/configure.log" "$build/build.log" 2>/dev/null
  echo "0 passed, ${#targets[@]} failed"
  exit 1
fi

# fuzz_one TARGET PROGRAM NAME SECONDS: replays the target's saved inputs through PROGRAM, then
# fuzzes for SECONDS; NAME labels its lines, logs and artifacts.
fuzz_one() {
  local target=$1 program=$2 name=$3 span=$4
  local work=$build/corpus-work/$target artifacts=$build/artifacts/$name log=$build/$name
  local options saved start status runs summary
  mkdir -p "$work" "$artifacts"
  read -r -a options <<<"${extra[$target]:-}"

  # The saved inputs first: a known-bad input that fails again needs no fuzzing to show it.
  mapfile -t saved < <(find "$fuzz/corpus/$target" "$fuzz/known-bad/$target" -type f ! -name 'README*' | sort)
  # Given no input at all, libFuzzer would start fuzzing without a time limit.
  if [ ${#saved[@]} -eq 0 ]; then
    echo "$name: FAILED: no seeds in fuzz/corpus/$target"
    failed=$((failed + 1))
    return
  fi
  if ! "$program" "${common[@]}" "${options[@]}" "${saved[@]}" >"$log.replay.log" 2>&1; then
    echo "$name: FAILED on a saved input (${#saved[@]} replayed); see $log.replay.log"
    grep -E '^(Running|fuzz target|SUMMARY)' "$log.replay.log" | tail -3
    failed=$((failed + 1))
    return
  fi
  if [ "$span" -le 0 ]; then
    echo "$name: ${#saved[@]} saved inputs replayed, no fuzzing (FUZZ_SECONDS=0)"
    passed=$((passed + 1))
    return
  fi

  # The scratch folder comes first, so that libFuzzer writes its finds there, not into fuzz/.
  start=$SECONDS
  "$program" "$work" "$fuzz/corpus/$target" -max_total_time="$span" -artifact_prefix="$artifacts/" \
    "${common[@]}" "${options[@]}" >"$log.log" 2>&1
  status=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log.log" | tail -1)
  summary="$name: ${runs:-?} executions in $((SECONDS - start)) s, ${#saved[@]} saved inputs replayed"
  if [ "$status" -eq 0 ]; then
    echo "$summary, no crash"
    passed=$((passed + 1))
  else
    echo "$summary, CRASHED (status $status); see $log.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|fuzz target|artifact_prefix|Test unit written)' "$log.log" | head -4
    failed=$((failed + 1))
  fi
}

# Whether this machine builds and runs 32-bit programs with what the fuzz build links.
builds_32_bit() {
  printf 'int main() { return 0; }\n' | clang++-14 -m32 -x c++ - -lz -ldeflate -o "$build/probe-i386" \
    >/dev/null 2>&1 && "$build/probe-i386"
}

header_time=$seconds
has_32_bit=
if builds_32_bit; then
  has_32_bit=yes
  header_time=$(((seconds + 1) / 2))
fi

for target in "${targets[@]}"; do
  span=$seconds
  [ "$target" = FuzzPacketHeader ] && span=$header_time
  fuzz_one "$target" "$build/$target" "$target" "$span"
done

# The header target as a 32-bit program, where size_t has 32 bits and the reference table's
# bytes can pass it: UndefinedBehaviorSanitizer only (see fuzz/CMakeLists.txt). It shares the
# corpus of the 64-bit run.
if [ -z "$has_32_bit" ]; then
  echo "FuzzPacketHeader-i386: not run: this machine builds or runs no 32-bit programs"
elif ! cmake -S "$fuzz" -B "$build32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/Toolchain-i386-linux-gnu.cmake" \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
         -DTALVORIN_FUZZ_SANITIZERS=undefined >"$build/configure-i386.log" 2>&1 \
     || ! cmake --build "$build32" -j1 --target FuzzPacketHeader >"$build/build-i386.log" 2>&1; then
  echo "FuzzPacketHeader-i386: build failed:"
  tail -30 "$build/configure-i386.log" "$build/build-i386.log" 2>/dev/null
  failed=$((failed + 1))
else
  # The unwinder that UndefinedBehaviorSanitizer takes for a fatal signal by default faults under
  # QEMU, before libFuzzer has written the failing input out; the frame-pointer one does not.
  UBSAN_OPTIONS=fast_unwind_on_fatal=1 \
    fuzz_one FuzzPacketHeader "$build32/FuzzPacketHeader" FuzzPacketHeader-i386 "$header_time"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
