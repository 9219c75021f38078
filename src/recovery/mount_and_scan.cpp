#include "recovery/mount_and_scan.h"

#include <algorithm>

#include "ext2/lost_folders.h"
#include "ext2/superblock.h"
#include "ext2/volume_geometry.h"
#include "ext2/volume_scan.h"

namespace tarvik {

Outcome mount_and_scan(RecoveryContext& context, Progress& progress) {
  ScanSession& session = context.session;
  session.busy = true;
  progress.set_instruction(kMountingInstruction);
  session.clear_scan_lists();
  context.folder_tree = FolderTree();
  progress.set_progress(0);
  progress.enter_stage(ScanStage::Mounting);
  progress.set_status(kMountingStatus);

  // A volume index the table does not hold (a snapshot of another disk, say) cannot be mounted.
  const VolumeEntry volume = session.volume_index < context.volumes.count()
                                 ? context.volumes[session.volume_index]
                                 : VolumeEntry{};
  if (session.volume_index >= context.volumes.count()) {
    context.messages.show_message(MessageKind::Error, kNoValidSuperblock);
    session.busy = false;
    progress.enter_stage(ScanStage::MountFailed);
    return Outcome::NotFound;
  }
  if (const Outcome mounted =
          read_volume_geometry(context.disk, volume, session, progress, context.messages);
      !is_mounted(mounted)) {
    session.busy = false;
    progress.enter_stage(ScanStage::MountFailed);
    return mounted;
  }

  // One record for each inode in use, as the superblock last counted them (hard links make more
  // file records, and folders and files share the count).
  const SuperblockFields& superblock = session.geometry.superblock;
  session.reserve_records(superblock.inodes_count -
                          std::min(superblock.free_inodes_count, superblock.inodes_count));
  VolumeScanner scanner(context.disk, session, progress);
  // Each phase may be stopped on its own; any stop leaves the listing short of what is there.
  const auto note_stop = [&session] {
    if (session.stop_flag.is_set() && !session.report.out_of_memory) {
      session.report.stopped = true;
    }
  };
  if (session.scan_mode == ScanMode::Normal) {
    scanner.scan_normal();
  } else {
    scanner.scan_extensive();
    note_stop();
    if (!session.report.out_of_memory) {
      place_lost_folders(session, progress);
    }
  }
  note_stop();
  session.stop_flag.clear();
  progress.enter_stage(ScanStage::BuildingTree);
  progress.set_progress(0);
  progress.set_status(kCreatingTree);
  context.folder_tree = build_folder_tree(session, progress);
  progress.enter_stage(ScanStage::Browsing);
  session.busy = false;
  progress.set_instruction(kBrowseInstruction);
  return session.report.outcome();
}

}  // namespace tarvik
