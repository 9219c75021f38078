#!/usr/bin/env bash
# Side by side at scale: for each image of scan_bench.sh, tarvik's listing, scan and extraction
# beside e2fsck and debugfs, its memory per entry, and the wizard's browse step; then the partition
# search beside dd. Prints one Markdown table with a goal per column, each cell met or missed.
#
#   bench/scale_bench.sh [SET...]        SET: an image, A to G, or "search" (default: all)
#   RUNS=1 bench/scale_bench.sh E F      a quick look at two images
#
# Environment:
#   TARVIK        tarvik binary (default: build-release/src/cli/tarvik, built if missing)
#   BROWSE_BENCH  tarvik_browse_bench binary (default: build-release/bench/tarvik_browse_bench;
#                 the browse columns are left empty when it is missing)
#   BROWSE        images the browse bench runs on (default: E F G)
#   BENCH_DIR     where scan_bench.sh keeps the trees and images (default /var/tmp/tarvik-bench)
#   RUNS          timed runs per tool after one warm-up (default 3); the figure is the median
#   TIMEOUT       seconds before a run counts as "timeout" (default 900)
#   OUT           tmpfs folder the extractions write to, emptied before every run outside the
#                 timing (default /dev/shm/tarvik-scale-bench)
#   RESULTS       a file to add this run's figures to (kept; with RESULTS.entries and
#                 RESULTS.loads beside it), so that images measured in several runs end in one
#                 table; the table covers every figure in it. Default: a temporary file.
#   TABLE_ONLY    1 to print the table of RESULTS without measuring anything
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
here="$repo/bench"
helper=(python3 "$here/bench_helper.py")
runs="${RUNS:-3}"
timeout_s="${TIMEOUT:-900}"
out_dir="${OUT:-/dev/shm/tarvik-scale-bench}"
browse_images=" ${BROWSE:-E F G} "
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(A B C D E F G search)
images=()
search=0
for set in "${sets[@]}"; do
  if [ "$set" = search ]; then search=1; else images+=("$set"); fi
done
table_only="${TABLE_ONLY:-0}"
if [ "$table_only" = 1 ]; then
  [ -n "${RESULTS:-}" ] || { echo "scale_bench: TABLE_ONLY needs RESULTS" >&2; exit 2; }
  images=()
  search=0
fi

log() { printf '== %s\n' "$*" >&2; }
load_now() { uptime | sed 's/.*load average: //'; }

# ---- Images (made once by scan_bench.sh, which also installs the tools) -------------------
declare -A image_file image_manifest
if [ ${#images[@]} -gt 0 ]; then
  while read -r name file manifest; do
    image_file[$name]="$file"
    image_manifest[$name]="$manifest"
  done < <(MAKE_ONLY=1 "$here/scan_bench.sh" "${images[@]}")
fi

tarvik="${TARVIK:-$repo/build-release/src/cli/tarvik}"
[ -x "$tarvik" ] || [ "$table_only" = 1 ] || {
  echo "scale_bench: no tarvik binary at $tarvik" >&2
  exit 2
}
browse_bench="${BROWSE_BENCH:-$repo/build-release/bench/tarvik_browse_bench}"
[ -x "$browse_bench" ] || [ "$table_only" = 1 ] ||
  log "no browse bench at $browse_bench: the browse columns stay empty"

work="$(mktemp -d /var/tmp/tarvik-scale-bench.XXXXXX)"
trap 'rm -rf "$work" "$out_dir"' EXIT
results="${RESULTS:-$work/results.jsonl}"
loads="$results.loads"
entries_file="$results.entries"
warnings_file="$results.warnings"
touch "$results" "$loads" "$entries_file" "$warnings_file"
no_match='zz-no-such-name-*.none'

if [ "$table_only" != 1 ]; then
  echo "tarvik: $tarvik (modified $(date -r "$tarvik" '+%Y-%m-%d %H:%M'))"
  echo "runs: median of $runs after one warm-up; extraction into $out_dir (tmpfs)"
fi

for name in "${images[@]}"; do
  image="${image_file[$name]}"
  manifest="${image_manifest[$name]}"
  label="$name"
  load_start="$(load_now)"
  log "image $name: $(basename "$image") ($(du -h --apparent-size "$image" | cut -f1)), load $load_start"

  # The Normal listing against the source tree; it also gives the entry count.
  set +e
  "$tarvik" ls "$image" --volume 1 --json >"$work/listing.json" 2>"$work/listing.err"
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    echo "WARNING: $label: tarvik ls --json exited with status $rc" >>"$warnings_file"
  fi
  check_out="$("${helper[@]}" check "$manifest" "$work/listing.json" --image "$label")"
  grep -v '^COUNTS ' <<<"$check_out" || true
  grep '^WARNING' <<<"$check_out" >>"$warnings_file" || true
  read -r _ _ want_folders want_files _ _ < <(grep '^COUNTS ' <<<"$check_out")
  echo "$label=$((want_folders + want_files))" >>"$entries_file"
  rm -f "$work/listing.json"

  measure() {
    local tool="$1"
    shift
    local before=()
    while [ "$1" = --before ] || [ "$1" = --ok-exit ]; do
      before+=("$1" "$2")
      shift 2
    done
    "${helper[@]}" measure --label "$tool" --image "$label" --results "$results" --runs "$runs" \
      --timeout "$timeout_s" --stderr "$work/stderr-$name-${tool//[^a-z0-9]/_}.txt" \
      "${before[@]}" -- "$@"
  }
  measure "tarvik ls --json" "$tarvik" ls "$image" --volume 1 --json
  measure "tarvik ls --extensive --json" "$tarvik" ls "$image" --volume 1 --extensive --json
  # find exits with 1 when nothing matched, as grep does.
  measure "tarvik find (scan only)" --ok-exit 1 "$tarvik" find "$image" --volume 1 "$no_match"
  measure "tarvik find --extensive (scan only)" --ok-exit 1 "$tarvik" find "$image" --volume 1 \
    --extensive "$no_match"
  measure "e2fsck -fn" e2fsck -fn "$image?offset=1048576"
  # The browse bench before the extractions: on a large image those take the longest.
  if [[ "$browse_images" == *" $name "* ]] && [ -x "$browse_bench" ]; then
    read -r biggest_count biggest < <("${helper[@]}" biggest "$manifest")
    log "browse bench on $name, biggest folder: $biggest ($biggest_count entries)"
    "${helper[@]}" browse --bench "$browse_bench" --image-file "$image" --image "$label" \
      --folder "$biggest" --results "$results" --runs "$runs" --timeout "$timeout_s"
  fi
  empty_out="rm -rf '$out_dir' && mkdir -p '$out_dir'"
  measure "tarvik extract" --before "$empty_out" "$tarvik" extract "$image" --volume 1 \
    --to "$out_dir"
  measure "debugfs rdump" --before "$empty_out" debugfs -R "rdump / $out_dir" \
    "$image?offset=1048576"
  rm -rf "$out_dir"

  for f in "$work"/stderr-"$name"-*.txt; do
    if grep -qi 'error\|abort\|terminated\|corrupt' "$f" 2>/dev/null; then
      echo "    note: $(basename "$f"): $(grep -i -m 2 'error\|abort\|terminated\|corrupt' "$f" | tr '\n' ' ')"
    fi
  done
  printf '%s\t%s\t%s\n' "$name" "$load_start" "$(load_now)" >>"$loads"
done

if [ "$search" = 1 ]; then
  load_start="$(load_now)"
  log "search bench, load $load_start"
  search_out="$(TARVIK="$tarvik" RUNS="$runs" TESTDISK=0 "$here/search_bench.sh" 2>&1)"
  grep -E 'median|ratio' <<<"$search_out" || true
  tarvik_s="$(sed -n 's/^tarvik search median: \([0-9.]*\) s.*/\1/p' <<<"$search_out")"
  dd_s="$(sed -n 's/^dd median: *\([0-9.]*\) s.*/\1/p' <<<"$search_out")"
  "${helper[@]}" record --results "$results" --image "search 4 GiB" --label "tarvik search" \
    ${tarvik_s:+--seconds "$tarvik_s"} --runs "$runs"
  "${helper[@]}" record --results "$results" --image "search 4 GiB" --label "dd bs=30K" \
    ${dd_s:+--seconds "$dd_s"} --runs "$runs"
  printf '%s\t%s\t%s\n' "search" "$load_start" "$(load_now)" >>"$loads"
fi

echo
mapfile -t entries_args <"$entries_file"
"${helper[@]}" scale-table "$results" --entries "${entries_args[@]}" --loads "$loads"
echo
echo "entries = files + folders (with lost+found) of the source tree"
echo "scan only = tarvik find with a pattern that matches nothing: the scan and folder tree alone"
echo "search rate / dd = dd's time over tarvik search's time over the same 4 GiB"
echo "browse = tarvik_browse_bench: tree and root rows painted after the scan ended; the biggest"
echo "folder opened from the tree and painted (first time)"
if [ -s "$warnings_file" ]; then
  echo
  cat "$warnings_file"
fi
