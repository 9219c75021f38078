#include "recovery/mount_and_scan.h"

#include "ext2/lost_folders.h"
#include "ext2/superblock.h"
#include "ext2/volume_geometry.h"
#include "ext2/volume_scan.h"

namespace tarvik {

bool mount_and_scan(RecoveryContext& context, Progress& progress) {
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
    return false;
  }
  if (!read_volume_geometry(context.disk, volume, session, progress, context.messages)) {
    session.busy = false;
    progress.enter_stage(ScanStage::MountFailed);
    return false;
  }

  VolumeScanner scanner(context.disk, session, progress);
  if (session.scan_mode == ScanMode::Normal) {
    scanner.scan_normal();
  } else {
    scanner.scan_extensive();
    place_lost_folders(session, progress);
  }

  session.stop_flag.clear();
  progress.enter_stage(ScanStage::BuildingTree);
  progress.set_progress(0);
  progress.set_status(kCreatingTree);
  context.folder_tree = build_folder_tree(session, progress);
  progress.enter_stage(ScanStage::Browsing);
  session.busy = false;
  progress.set_instruction(kBrowseInstruction);
  return true;
}

}  // namespace tarvik
