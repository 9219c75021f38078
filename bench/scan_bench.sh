#!/usr/bin/env bash
# Scan benchmark: times `tarvik ls` (Normal and Extensive) against e2fsck, debugfs and fls on
# large ext2/ext3 disk images, and checks that the Normal listing matches the source tree.
#
#   bench/scan_bench.sh [IMAGE...]      IMAGE: A to G (default: A B C)
#
#   A  ext3, 4 KiB blocks, 256-byte inodes: about 200 000 files in 20 000 folders
#   B  the same tree on ext2, 1 KiB blocks, 128-byte inodes
#   C  ext3, 4 KiB blocks: one folder holding 100 000 files (a linear folder, as mke2fs -d
#      writes it)
#   D  C after `e2fsck -fyD`: the big folder hash-indexed, as a running system would have it
#   E  the tree of A on ext4 as `mke2fs -t ext4` makes it by default (extents, flex_bg, 64bit,
#      metadata checksums; 4 KiB blocks, 256-byte inodes)
#   F  ext4 as E: 2 000 000 entries, 200 000 folders and 1 800 000 files, two of the folders
#      holding 50 000 files each
#   G  ext4 as E: the one folder of 100 000 files of C
#
# Environment:
#   TARVIK      tarvik binary to use (default: build-release/src/cli/tarvik, built if missing)
#   BENCH_DIR   where source trees and images live (default /var/tmp/tarvik-bench; kept)
#   RUNS        timed runs per tool after one warm-up (default 5)
#   TIMEOUT     seconds before a run counts as "timeout" (default 120)
#   SCALE       divide the tree sizes by this for a quick try (default 1; SCALE=10 makes
#               20 000 files in 2 000 folders, under BENCH_DIR-scale10)
#   MAKE_ONLY   when 1, make the trees and images and stop (bench/scale_bench.sh uses it)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
here="$repo/bench"
helper=(python3 "$here/bench_helper.py")
scale="${SCALE:-1}"
bench_dir="${BENCH_DIR:-/var/tmp/tarvik-bench}"
[ "$scale" = 1 ] || bench_dir="$bench_dir-scale$scale"
runs="${RUNS:-5}"
timeout_s="${TIMEOUT:-120}"
images=("$@")
[ ${#images[@]} -gt 0 ] || images=(A B C)

log() { printf '== %s\n' "$*" >&2; }

# ---- 1. Packages -------------------------------------------------------------------------
"$repo/scripts/install-deps.sh"
if [ ! -x /usr/bin/time ]; then
  log "installing time (for /usr/bin/time)"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends time >/dev/null
fi

# ---- 2. tarvik ---------------------------------------------------------------------------
if [ -n "${TARVIK:-}" ]; then
  tarvik="$TARVIK"
else
  tarvik="$repo/build-release/src/cli/tarvik"
  if [ ! -x "$tarvik" ]; then
    log "building tarvik (Release) into build-release"
    (cd "$repo" &&
      cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVIK_BUILD_TESTS=OFF \
        -DTARVIK_DEMO_IMAGE=OFF >/dev/null &&
      cmake --build build-release)
  fi
fi
[ -x "$tarvik" ] || { echo "scan_bench: no tarvik binary at $tarvik" >&2; exit 2; }
log "tarvik: $tarvik (built $(date -r "$tarvik" '+%Y-%m-%d %H:%M'); it is not rebuilt when present)"

# ---- 3. Source trees and images ----------------------------------------------------------
mkdir -p "$bench_dir"

# make_tree NAME [tree options]: $bench_dir/src-NAME and its manifest, once.
make_tree() {
  local name="$1"
  shift
  local dir="$bench_dir/src-$name"
  if [ ! -f "$dir.manifest" ]; then
    log "making source tree $dir (once; takes a while)"
    rm -rf "$dir" "$dir.manifest"
    local start=$SECONDS
    "${helper[@]}" tree "$dir" "$@"
    log "source tree $dir made in $((SECONDS - start)) s"
  fi
}

# make_image IMAGE SRCNAME TYPE BLOCKSIZE INODESIZE: an MBR disk, one type 83 partition at
# sector 2048 holding the file system made from the source tree.
make_image() {
  local image="$1" src="$bench_dir/src-$2" type="$3" bs="$4" isize="$5"
  [ -f "$image" ] && return 0
  local journal=()
  [ "$type" = ext2 ] || journal=(--journal)
  local blocks inodes
  read -r blocks inodes < <("${helper[@]}" size "$src.manifest" --block-size "$bs" \
    --inode-size "$isize" "${journal[@]}")
  local _attempt
  for _attempt in 1 2 3; do
    log "making $image: $type, $bs-byte blocks, $isize-byte inodes, $blocks blocks, $inodes inodes"
    local tmp="$image.tmp"
    rm -f "$tmp"
    truncate -s $((1048576 + blocks * bs)) "$tmp"
    printf 'label: dos\nstart=2048, type=83\n' | sfdisk -q "$tmp"
    local start=$SECONDS
    if mke2fs -q -F -t "$type" -b "$bs" -I "$isize" -N "$inodes" -d "$src" \
      -E offset=1048576 "$tmp" "$blocks"; then
      mv "$tmp" "$image"
      log "$image made in $((SECONDS - start)) s"
      return 0
    fi
    log "mke2fs failed; retrying with 1.5 x the blocks"
    blocks=$((blocks * 3 / 2))
  done
  rm -f "$image.tmp"
  echo "scan_bench: could not make $image" >&2
  return 1
}

declare -A image_file image_src
for name in "${images[@]}"; do
  case "$name" in
    A)
      make_tree tree --folders $((20000 / scale)) --files $((200000 / scale))
      image_file[A]="$bench_dir/A-ext3-4k.img"
      image_src[A]=tree
      make_image "${image_file[A]}" tree ext3 4096 256
      ;;
    B)
      make_tree tree --folders $((20000 / scale)) --files $((200000 / scale))
      image_file[B]="$bench_dir/B-ext2-1k.img"
      image_src[B]=tree
      make_image "${image_file[B]}" tree ext2 1024 128
      ;;
    C)
      make_tree flat --flat --files $((100000 / scale))
      image_file[C]="$bench_dir/C-ext3-4k-one-folder.img"
      image_src[C]=flat
      make_image "${image_file[C]}" flat ext3 4096 256
      ;;
    E)
      make_tree tree --folders $((20000 / scale)) --files $((200000 / scale))
      image_file[E]="$bench_dir/E-ext4-4k.img"
      image_src[E]=tree
      make_image "${image_file[E]}" tree ext4 4096 256
      ;;
    F)
      make_tree big --folders $((200000 / scale)) --files $((1800000 / scale)) \
        --big-folders 2 --big-size $((50000 / scale))
      image_file[F]="$bench_dir/F-ext4-4k-2m.img"
      image_src[F]=big
      make_image "${image_file[F]}" big ext4 4096 256
      ;;
    G)
      make_tree flat --flat --files $((100000 / scale))
      image_file[G]="$bench_dir/G-ext4-4k-one-folder.img"
      image_src[G]=flat
      make_image "${image_file[G]}" flat ext4 4096 256
      ;;
    D)
      make_tree flat --flat --files $((100000 / scale))
      image_file[D]="$bench_dir/D-ext3-4k-one-folder-indexed.img"
      image_src[D]=flat
      if [ ! -f "${image_file[D]}" ]; then
        # mke2fs -d fills a linear folder in quadratic time (minutes for 100 000 files):
        # start from image C when it is there.
        if [ -f "$bench_dir/C-ext3-4k-one-folder.img" ]; then
          cp --sparse=always "$bench_dir/C-ext3-4k-one-folder.img" "$bench_dir/D.base.img"
        else
          make_image "$bench_dir/D.base.img" flat ext3 4096 256
        fi
        log "indexing the big folder of ${image_file[D]} with e2fsck -fyD"
        # e2fsck exits with 1 when it changed the file system, as it does here.
        rc=0
        e2fsck -fyD "$bench_dir/D.base.img?offset=1048576" >/dev/null 2>&1 || rc=$?
        if [ "$rc" -gt 1 ]; then
          echo "scan_bench: e2fsck -fyD failed ($rc) on $bench_dir/D.base.img" >&2
          exit 1
        fi
        mv "$bench_dir/D.base.img" "${image_file[D]}"
      fi
      ;;
    *)
      echo "scan_bench: unknown image $name (use A to G)" >&2
      exit 2
      ;;
  esac
done

if [ "${MAKE_ONLY:-0}" = 1 ]; then
  for name in "${images[@]}"; do
    printf '%s %s %s\n' "$name" "${image_file[$name]}" "$bench_dir/src-${image_src[$name]}.manifest"
  done
  exit 0
fi

for src in tree flat big; do
  manifest="$bench_dir/src-$src.manifest"
  if [ -f "$manifest" ] && [ ! -f "$bench_dir/debugfs-$src.requests" ]; then
    "${helper[@]}" requests "$manifest" >"$bench_dir/debugfs-$src.requests.tmp"
    mv "$bench_dir/debugfs-$src.requests.tmp" "$bench_dir/debugfs-$src.requests"
  fi
done

# ---- 4 and 5. Correctness check and timings ----------------------------------------------
work="$(mktemp -d /var/tmp/tarvik-bench-run.XXXXXX)"
trap 'rm -rf "$work"' EXIT
results="$work/results.jsonl"
: >"$results"
entries_args=()
no_match='zz-no-such-name-*.none'
warnings=()

for name in "${images[@]}"; do
  image="${image_file[$name]}"
  src="${image_src[$name]}"
  manifest="$bench_dir/src-$src.manifest"
  label="$(basename "$image" .img)"
  log "image $label ($(du -h --apparent-size "$image" | cut -f1))"

  # Correctness: the Normal listing against the source tree.
  set +e
  "$tarvik" ls "$image" --volume 1 --json >"$work/listing.json" 2>"$work/listing.err"
  rc=$?
  set -e
  if [ $rc -ne 0 ]; then
    warnings+=("WARNING: $label: tarvik ls --json exited with status $rc: $(tail -n 3 "$work/listing.err" | tr '\n' ' ')")
    printf '%s\n' "${warnings[-1]}"
  fi
  check_out="$("${helper[@]}" check "$manifest" "$work/listing.json" --image "$label")"
  grep -v '^COUNTS ' <<<"$check_out" || true
  while IFS= read -r line; do warnings+=("$line"); done < <(grep '^WARNING' <<<"$check_out" || true)
  read -r _ _ want_folders want_files _ _ < <(grep '^COUNTS ' <<<"$check_out")
  entries_args+=("$label=$((want_folders + want_files))")
  rm -f "$work/listing.json"

  measure() {
    local tool="$1"
    shift
    "${helper[@]}" measure --label "$tool" --image "$label" --results "$results" --runs "$runs" \
      --timeout "$timeout_s" --stderr "$work/stderr-$name-${tool//[^a-z0-9]/_}.txt" -- "$@"
  }
  measure "tarvik ls --json" "$tarvik" ls "$image" --volume 1 --json
  measure "tarvik ls --extensive --json" "$tarvik" ls "$image" --volume 1 --extensive --json
  measure "tarvik ls (text)" "$tarvik" ls "$image" --volume 1
  # find with a pattern no name matches: the scan and the folder tree with almost no output.
  measure "tarvik find (scan only)" "$tarvik" find "$image" --volume 1 "$no_match"
  measure "tarvik find --extensive (scan only)" "$tarvik" find "$image" --volume 1 --extensive \
    "$no_match"
  measure "e2fsck -fn" e2fsck -fn "$image?offset=1048576"
  measure "debugfs ls -l per folder" debugfs -f "$bench_dir/debugfs-$src.requests" \
    "$image?offset=1048576"
  measure "fls -r -p" fls -r -p -o 2048 "$image"
  for f in "$work"/stderr-"$name"-*.txt; do
    if grep -qi 'error\|abort\|terminated\|corrupt' "$f" 2>/dev/null; then
      echo "    note: $(basename "$f"): $(grep -i -m 2 'error\|abort\|terminated\|corrupt' "$f" | tr '\n' ' ')"
    fi
  done
done

"${helper[@]}" table "$results" --entries "${entries_args[@]}"
echo
echo "entries = files + folders (with lost+found) of the source tree; bytes/entry = peak RSS / entries"
echo "(text) = tarvik ls without --json: the scan and the listing without the JSON document"
echo "(scan only) = tarvik find with a pattern that matches nothing: the scan and folder tree alone"
if [ ${#warnings[@]} -gt 0 ]; then
  echo
  printf '%s\n' "${warnings[@]}"
fi
