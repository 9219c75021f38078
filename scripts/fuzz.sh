#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, makes their seed corpora from real disk images, and runs
# each target for a while under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 60; the targets default to all of them:
#   partition_table disk_volumes partition_search normal_scan extensive_scan extract snapshot match_pattern
# Prints, per target, the executions, executions per second and coverage from libFuzzer's final
# statistics. Fails when any target crashes, breaks an invariant, leaks, runs out of memory or
# takes longer than the per-input time bound; the input that did it is kept in
# build-fuzz/artifacts/TARGET/. Corpora grow in build-fuzz/corpus/TARGET/ from run to run.
#
# Environment: TARVIK_FUZZ_BUILD (build tree, default build-fuzz), TARVIK_FUZZ_JOBS (build jobs).
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(partition_table disk_volumes partition_search normal_scan extensive_scan extract snapshot match_pattern)
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS_PER_TARGET] [TARGET...]" >&2
  exit 2
fi
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
fi
for t in "${targets[@]}"; do
  if [[ ! " ${all_targets[*]} " =~ " $t " ]]; then
    echo "unknown target: $t (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

# The largest input per target: a whole small disk for the volume targets, a little more for the
# search so that a superblock's backup in the next group fits.
max_len_of() {
  case "$1" in
    partition_search) echo 327680 ;;
    snapshot) echo 65536 ;;
    match_pattern) echo 512 ;;
    *) echo 262144 ;;
  esac
}

# Clang and its libFuzzer runtime, only for this build; installed when missing.
clang_packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${clang_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== Installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

build=${TARVIK_FUZZ_BUILD:-build-fuzz}
jobs=${TARVIK_FUZZ_JOBS:-$(nproc)}

echo "== Fuzz build ($build)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTARVIK_FUZZ=ON \
  -DTARVIK_BUILD_GUI=OFF -DTARVIK_BUILD_CLI=OFF -DTARVIK_BUILD_TESTS=OFF \
  -DTARVIK_DEMO_IMAGE=OFF >/dev/null
build_targets=(tarvik_fuzz_seeds)
for t in "${targets[@]}"; do
  build_targets+=("fuzz_$t")
done
cmake --build "$build" -j "$jobs" --target "${build_targets[@]}"

echo "== Seeds"
rm -rf "$build/seeds"
"$build/fuzz/tarvik_fuzz_seeds" "$build/seeds"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

failed=()
summary=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  dict=()
  case "$t" in
    snapshot) dict=(-dict=fuzz/snapshot.dict) ;;
    match_pattern) ;;
    *) dict=(-dict=fuzz/ext2.dict) ;;
  esac
  echo "== Fuzzing $t for ${seconds}s (log: $log)"
  status=0
  "$build/fuzz/fuzz_$t" "$corpus" "$build/seeds/$t" "${dict[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len_of "$t")" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus_size=$(find "$corpus" -type f | wc -l)
  line=$(printf '%-17s runs %-10s exec/s %-7s cov %-6s ft %-7s corpus %s' \
    "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${features:-?}" "$corpus_size")
  if [ "$status" -ne 0 ]; then
    line+="  FAILED (exit $status)"
    failed+=("$t")
    grep -E 'ERROR: |invariant broken|SUMMARY: |Test unit written' "$log" | head -20 || true
  fi
  echo "$line"
  summary+=("$line")
done

echo "== Fuzz summary (${seconds}s per target)"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets failed: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
