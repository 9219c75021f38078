/*
 * Walks the folder list, placeholders included, and gives each folder whose parent inode is
 * neither the root nor listed a new folder under the root. The new folder carries that parent's
 * inode, so later folders with the same parent find it and no second placeholder is made.
 */
#include "ext2/lost_folders.h"

#include <algorithm>
#include <string>

namespace tarvik {

void place_lost_folders(ScanSession& session, Progress& progress) {
  progress.set_status(kSearchingLostData);
  progress.set_progress(0);
  session.stop_flag.clear();
  std::uint32_t placeholder = 0;
  std::uint64_t step = 0;
  // Placeholders are appended as the pass goes and are looked at too; their parent is the root.
  for (std::size_t i = 0; i < session.directories().size() && !session.stop_flag.is_set(); ++i) {
    // Each folder adds 100 to step, so step / folder_count is a percentage. With 50 folders, the
    // 25th gives 2500 / 50 = 50. Placeholders lengthen the list, hence the cap at 99.
    progress.set_progress(static_cast<int>(
        std::min<std::uint64_t>(99, step / std::max<std::uint32_t>(1, session.folder_count))));
    const std::uint32_t parent = session.directories()[i].parent;
    if (parent != kRootInode && session.find_directory(parent) == nullptr) {
      session.add_directory_record("Dir" + std::to_string(placeholder), parent, kRootInode,
                                   session.folder_count, 0, 0, RecordKind::Folder);
      ++session.folder_count;
      ++placeholder;
    }
    step += 100;
  }
  // A stop requested during the pass, including the one an out-of-memory append requests, does not
  // carry into what runs next.
  session.stop_flag.clear();
}

}  // namespace tarvik
