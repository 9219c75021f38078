#!/usr/bin/env bash
# Makes the test volumes in which the running kernel deleted the first entry of folder blocks.
#
# Only the kernel leaves a folder block as it does after `rm`: when the removed entry is the first
# of its block, the record stays where it is with inode 0, and the live entries after it are
# untouched. mke2fs and debugfs cannot make that, so this script loop-mounts small ext2 and ext3
# volumes, fills one folder with files and subfolders over several blocks, removes the first entry
# of some blocks (and a few other entries), and keeps the result compressed under tests/data with a
# manifest of what the mounted volume held afterwards:
#
#   folder PATH            a folder, live
#   file SIZE SHA256 PATH  a regular file, live, with the digest of its contents
#   removed PATH           a file that was removed
#   cleared BLOCK PATH     PATH was the first entry of logical block BLOCK of its folder
#
# The tests never run this; it needs root for the loop mounts. Run it again only to change the
# images, and commit what it writes.
#
# Usage: tools/make_deleted_entry_images.sh [OUTPUT_FOLDER]    (default: tests/data)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../tests/data}
mkdir -p "$out"
out=$(cd "$out" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "make_deleted_entry_images: needs root for loop mounts" >&2
  exit 1
fi
for tool in mke2fs debugfs e2fsck mount umount sha256sum gzip od dd; do
  command -v "$tool" >/dev/null || PATH=$PATH:/sbin:/usr/sbin
  command -v "$tool" >/dev/null || {
    echo "make_deleted_entry_images: $tool is missing" >&2
    exit 1
  }
done

readonly block_size=1024
readonly blocks=4096 # 4 MiB: room for an ext3 journal and the files, small once compressed
readonly folder=crowded
# Fixed identifiers, so that a second run lays out the hashed (ext3) folder the same way.
readonly uuid=6f1c2a9e-3d4b-4c5a-9e8f-0a1b2c3d4e5f
readonly hash_seed=0b5e7c1d-2a3f-4e6d-8c9b-1f2e3d4c5b6a

work=$(mktemp -d)
mnt=$work/mnt
mkdir "$mnt"
cleanup() {
  if mountpoint -q "$mnt"; then
    umount "$mnt"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A name of 1 to 60 bytes past its number, so that records of many lengths share the blocks.
name_of() {
  local i=$1
  local tail="abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_-.+="
  local length=$(((i * 17) % 61))
  printf 'n%03d_%s.txt' "$i" "${tail:0:length}"
}

# Known contents: the file's name and number repeated, from a few bytes to a few blocks.
write_contents() {
  local path=$1 i=$2
  local size=$(((i * 389) % 4100 + 1))
  # yes ends on the broken pipe once head has enough.
  (yes "$(basename "$path") $i" || true) | head -c "$size" >"$path"
}

# One record of a folder block: prints "INODE RECORD_LENGTH NAME".
record_at() {
  local image=$1 block=$2 offset=$3
  local raw inode record_length name_length
  raw=$(dd if="$image" bs="$block_size" skip="$block" count=1 status=none | od -An -v -tu1 -w"$block_size")
  local -a bytes
  read -r -a bytes <<<"$raw"
  inode=$((bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
    bytes[offset + 3] << 24))
  record_length=$((bytes[offset + 4] | bytes[offset + 5] << 8))
  name_length=${bytes[offset + 6]}
  local name="" k
  for ((k = 0; k < name_length; k++)); do
    name+=$(printf "\\$(printf '%03o' "${bytes[offset + 8 + k]}")")
  done
  echo "$inode $record_length $name"
}

folder_blocks() {
  local image=$1
  debugfs -R "blocks /$folder" "$image" 2>/dev/null
}

make_image() {
  local type=$1
  local image=$work/deleted_entry_$type.img
  local manifest=$out/deleted_entry_$type.manifest

  rm -f "$image"
  truncate -s $((blocks * block_size)) "$image"
  # The ext2 volume has no folder index, so the kernel fills the folder's blocks in creation
  # order; the ext3 one has it, so the kernel hashes the names into leaf blocks behind an index
  # block.
  local -a features=()
  if [ "$type" = ext2 ]; then
    features=(-O ^dir_index)
  fi
  local made
  if ! made=$(E2FSPROGS_FAKE_TIME=1500000000 mke2fs -q -F -t "$type" -b "$block_size" -I 128 \
    "${features[@]}" -U "$uuid" -E "hash_seed=$hash_seed" -L "deleted-$type" "$image" \
    "$blocks" 2>&1); then
    echo "$made" >&2
    exit 1
  fi

  # Fill the folder: files, with a subfolder of two files every 16 entries, so that a cleared
  # record can also stand in front of a folder.
  mount -t "$type" -o loop "$image" "$mnt"
  mkdir "$mnt/$folder"
  local i
  for ((i = 1; i <= 160; i++)); do
    if ((i % 16 == 0)); then
      mkdir "$mnt/$folder/sub$i"
      write_contents "$mnt/$folder/sub$i/inner_a.txt" "$i"
      write_contents "$mnt/$folder/sub$i/inner_b.bin" "$((i + 1))"
    else
      write_contents "$mnt/$folder/$(name_of "$i")" "$i"
    fi
  done
  echo "a file beside the crowded folder" >"$mnt/beside.txt"
  sync
  umount "$mnt"

  # Which names start the folder's blocks: read from the unmounted volume, as the kernel laid
  # them out (in creation order on ext2, by hash on ext3's indexed folders).
  local -a physical
  read -r -a physical <<<"$(folder_blocks "$image")"
  if [ "${#physical[@]}" -lt 4 ]; then
    echo "make_deleted_entry_images: /$folder fills only ${#physical[@]} blocks" >&2
    exit 1
  fi
  local -a cleared=() removed=()
  local -a cleared_blocks=()
  local logical inode record_length name second_offset
  for ((logical = 1; logical < ${#physical[@]}; logical++)); do
    read -r inode record_length name <<<"$(record_at "$image" "${physical[logical]}" 0)"
    # A block that starts with an index node (inode 0, one record over the whole block) holds
    # no entries; only a block that starts with a file is of use.
    if [ "$inode" -eq 0 ] || [[ "$name" != n*.txt ]]; then
      continue
    fi
    if ((logical % 2 == 1)); then
      cleared+=("$name")
      cleared_blocks+=("$logical")
      removed+=("$name")
      # In the first such block, also the entry after it: it is merged into the cleared record,
      # which then spans both.
      if [ "${#cleared[@]}" -eq 1 ]; then
        read -r inode record_length name <<<"$(record_at "$image" "${physical[logical]}" \
          "$record_length")"
        if [[ "$name" == n*.txt ]]; then
          removed+=("$name")
        fi
      fi
    fi
  done
  if [ "${#cleared[@]}" -eq 0 ]; then
    echo "make_deleted_entry_images: no block of /$folder starts with a file" >&2
    exit 1
  fi
  # The entry after "." and ".." in the first block (where there is one: an indexed folder's
  # first block holds only those two), which the kernel merges into "..", and two from the
  # middle of blocks, merged into the entries before them.
  read -r inode record_length name <<<"$(record_at "$image" "${physical[0]}" 12)"
  second_offset=$((12 + record_length))
  if ((second_offset < block_size)); then
    read -r inode record_length name <<<"$(record_at "$image" "${physical[0]}" "$second_offset")"
    if [[ "$name" == n*.txt ]]; then
      removed+=("$name")
    fi
  fi
  for i in 50 101; do
    name=$(name_of "$i")
    if [[ " ${removed[*]} " != *" $name "* ]]; then
      removed+=("$name")
    fi
  done

  # Remove them through the kernel, then write down what the volume holds.
  mount -t "$type" -o loop "$image" "$mnt"
  for name in "${removed[@]}"; do
    rm "$mnt/$folder/$name"
  done
  sync
  {
    echo "# $type volume of $blocks blocks of $block_size bytes, filled and changed by the kernel;"
    echo "# written by tools/make_deleted_entry_images.sh from the mounted volume after the removals."
    (
      cd "$mnt"
      find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort | sed 's/^/folder /'
      find . -type f -printf '%P\n' | LC_ALL=C sort | while IFS= read -r path; do
        echo "file $(stat -c %s "$path") $(sha256sum <"$path" | cut -d' ' -f1) $path"
      done
    )
    for name in "${removed[@]}"; do
      echo "removed $folder/$name"
    done
    for ((i = 0; i < ${#cleared[@]}; i++)); do
      echo "cleared ${cleared_blocks[i]} $folder/${cleared[i]}"
    done
  } >"$manifest"
  umount "$mnt"

  # The kernel must have left each cleared record in place with inode 0; had it merged one into
  # a record before it, the image would not show what it is for.
  read -r -a physical <<<"$(folder_blocks "$image")"
  for ((i = 0; i < ${#cleared[@]}; i++)); do
    read -r inode record_length name <<<"$(record_at "$image" "${physical[cleared_blocks[i]]}" 0)"
    if [ "$inode" -ne 0 ]; then
      echo "make_deleted_entry_images: block ${cleared_blocks[i]} of /$folder starts with" \
        "inode $inode, not a cleared record" >&2
      exit 1
    fi
  done
  local checked
  if ! checked=$(e2fsck -fn "$image" 2>&1); then
    echo "$checked" >&2
    exit 1
  fi

  gzip -9 -n -c "$image" >"$out/deleted_entry_$type.img.gz"
  echo "deleted_entry_$type: cleared ${cleared[*]}; removed ${#removed[@]} entries" >&2
}

make_image ext2
make_image ext3
