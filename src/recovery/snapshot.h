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
inline constexpr std::string_view kSnapshotNotSaved = "Unable to save the recovery snapshot.";
inline constexpr std::string_view kSnapshotWrongMagic = "    Invalid version of the file found : ";
inline constexpr std::string_view kSnapshotWrongVersion =
    "              version of file does not match with current version 1.0";

// The path a snapshot is saved under: the file's own name upper-cased (the folders above it are
// left as they are, file names being case-sensitive here), and ".VTRZ" added unless it ends so.
std::string snapshot_path(const std::string& chosen);

// Saves the scan (chosen disk and volume, geometry, inode tables, folders and files) under
// snapshot_path(chosen). Returns the path written, or nothing after telling the user it failed.
std::optional<std::string> save_snapshot(const RecoveryContext& context, const std::string& chosen);

// Loads a snapshot in place of the scan and builds its folder tree. With reopen_disk the disk of
// the snapshot's disk slot is opened in place of the open one. Refused with a message, leaving
// everything in memory (the open disk included) as it was: a file that is not a snapshot or is
// damaged, one whose geometry no volume can have, and one whose volume's superblock on the disk
// it would be read from is missing or describes another volume. The size of a large file, of
// which the file keeps 32 bits, is completed from its inode while the inode still has that size.
bool load_snapshot(RecoveryContext& context, const std::string& path, Progress& progress,
                   bool reopen_disk);

}  // namespace tarvik
