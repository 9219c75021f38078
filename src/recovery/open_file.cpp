/*
 * Opens a found file for the user: PrivateTempFolder makes one mode-0700 folder with mkdtemp on
 * first use and deletes it with its contents when destroyed, and open_found_file saves the file
 * there quietly, then hands its path to the shell.
 */
#include "recovery/open_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "recovery/recovery_run.h"

namespace tarvik {

PrivateTempFolder::~PrivateTempFolder() {
  // path_ stays empty until mkdtemp succeeds, so nothing is removed if the folder was never made.
  if (!path_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

std::optional<std::string> PrivateTempFolder::path() {
  if (path_.empty()) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) {
      return std::nullopt;
    }
    // mkdtemp makes the folder with mode 0700 under a name nobody else can have taken.
    std::string pattern = (base / "tarvik-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      return std::nullopt;
    }
    // Stored only on success, so a failed attempt is tried again on the next call.
    path_ = pattern;
  }
  return path_;
}

bool open_found_file(RecoveryContext& context, std::uint32_t ordinal, bool with_chooser,
                     PrivateTempFolder& temp, HostShell& shell) {
  const auto file = context.folder_tree.file_with_ordinal(ordinal);
  const auto folder = temp.path();
  if (!file || !folder) {
    return false;
  }
  std::string name;
  if (!save_file_quietly(context, *file, *folder, name)) {
    return false;
  }
  const std::string path = *folder + "/" + name;
  // The chooser also serves when the shell cannot open the file with an associated program.
  if (with_chooser || !shell.open_file(path)) {
    shell.open_file_with(path);
  }
  return true;
}

}  // namespace tarvik
