#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "port/progress.h"
#include "recovery/recovery_context.h"

namespace tarvik {

inline constexpr std::string_view kSnapshotExtension = ".VTRZ";
inline constexpr std::string_view kSnapshotMagic = "vtr4.02";
inline constexpr std::string_view kSnapshotVersion = "1.0";
// The layout with 64-bit sector and block numbers, written only for a scan that needs them.
inline constexpr std::string_view kSnapshotWideVersion = "2.0";
inline constexpr std::string_view kSnapshotNotSaved = "Unable to save the recovery snapshot.";
inline constexpr std::string_view kSnapshotWrongMagic = "    Invalid version of the file found : ";
inline constexpr std::string_view kSnapshotWrongVersion =
    "              version of file does not match with current version 1.0";

// The path a snapshot is saved under: the file's own name upper-cased (the folders above it are
// left as they are, file names being case-sensitive here), and ".VTRZ" added unless it ends so.
std::string snapshot_path(const std::string& chosen);

// Why a snapshot was not saved.
enum class SnapshotSaveFault {
  None,
  Refused,     // the name is a folder's, or names something that is no regular file, or the disk
               // or image being read
  NotCreated,  // the folder could not be opened or the new file not made in it
  NotWritten,  // the new file could not be written whole, flushed, closed or given its name
};

// Saves the scan (chosen disk and volume, geometry, inode tables, folders and files) under
// snapshot_path(chosen). The file is written beside its final name and renamed over it once it is
// whole on disk, so a failed save leaves any old file of that name as it was; a name that is a
// link, a device, a FIFO, a folder or the disk being read is refused before anything is written.
// Returns the path written, or nothing after telling the user why it failed (and, with fault, the
// kind of failure).
std::optional<std::string> save_snapshot(const RecoveryContext& context, const std::string& chosen,
                                         SnapshotSaveFault* fault = nullptr);

// Loads a snapshot in place of the scan and builds its folder tree. With reopen_disk the disk of
// the snapshot's disk slot is opened in place of the open one. Refused with a message, leaving
// everything in memory (the open disk included) as it was: a file that is not a snapshot or is
// damaged, one whose geometry no volume can have, and one whose volume's superblock on the disk
// it would be read from is missing or describes another volume. The size of a large file, of
// which the file keeps 32 bits, is completed from its inode while the inode still has that size.
bool load_snapshot(RecoveryContext& context, const std::string& path, Progress& progress,
                   bool reopen_disk);

}  // namespace tarvik
