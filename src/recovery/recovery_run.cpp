/*
 * Copies found folders and files from the scanned volume into a destination folder and sums up how
 * each one went. RecoveryRun holds one run's state: an inode reader, a SaveContext built from the
 * context's settings, the summary, and the folder inodes already entered. save_tree walks the
 * folder tree depth first on an explicit stack. Each folder is made and its files saved when it is
 * entered, and it gets the volume's attributes when it is left. recover_all, recover_selected and
 * save_file_quietly each open the destination and drive one RecoveryRun; a destination that cannot
 * be opened gives a summary with everything lost.
 */
#include "recovery/recovery_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "ext2/inline_data.h"
#include "ext2/inode.h"
#include "recovery/destination_folder.h"

namespace tarvik {

namespace {

// The folders and files below item in the tree, the subfolders' contents included.
std::uint64_t entries_below(const RecoveryContext& context, std::uint32_t item) {
  const FolderTree& tree = context.folder_tree;
  std::uint64_t count = 0;
  std::vector<std::uint32_t> pending{item};
  // An explicit stack walks the tree; only a total is kept, so the visiting order does not matter.
  while (!pending.empty()) {
    const std::uint32_t next = pending.back();
    pending.pop_back();
    const FolderTree::Item& entry = tree.item(next);
    // A folder not marked expanded adds nothing, and its children are not visited either.
    if (!entry.expanded) {
      continue;
    }
    // The root item has no directory record; its files are listed under kRootInode, and every
    // other folder's files under its record's inode.
    const std::uint32_t key = next == FolderTree::kRootItem
                                  ? kRootInode
                                  : context.session.directories()[entry.record].inode;
    // A folder with 3 files and 2 subfolders adds 5, and each subfolder adds its own count when it
    // is popped.
    count += tree.files_in(key).size() + entry.children.size();
    pending.insert(pending.end(), entry.children.begin(), entry.children.end());
  }
  return count;
}

std::string folder_loss_reason(const DamagedFolder& damage) {
  switch (damage.loss) {
    case FolderLoss::UnreadableSectors:
      return std::to_string(damage.unreadable_sectors) +
             " unreadable sector(s) in its entries: the files named there are missing";
    case FolderLoss::UnreadableInode:
      return "its inode cannot be read: none of its entries are known";
    case FolderLoss::UnreadableMap:
      return std::to_string(damage.unreadable_sectors) +
             " unreadable sector(s) in its block map: the entries in the blocks it named are "
             "missing";
    case FolderLoss::TooManyBlocks:
      return "its block map names more blocks than a folder can hold";
  }
  return {};
}

class RecoveryRun {
 public:
  RecoveryRun(RecoveryContext& context, SaveFlags& flags, SaveProgress* progress,
              SaveMode mode = SaveMode::Recovery)
      : context_(context),
        inodes_(context.disk, context.session),
        save_{context.disk,     context.session.geometry,
              context.filters,  context.settings.duplicate_mode,
              context.messages, flags,
              progress},
        mode_(mode) {
    // A stop left set by an earlier run is cleared, so every new run starts unstopped.
    flags.stop_saving.clear();
    // With the disk's identity, a save can refuse to replace the disk or image that is being read.
    save_.source = context.disk.identity();
  }

  bool stopped() const { return save_.flags.stop_saving.is_set(); }

  SaveOutcome save(std::uint32_t file, const DestinationFolder& folder, std::string& name) {
    const FileRecord& record = context_.session.files()[file];
    // The session's prepared_size and blocks are read below, after this call, so it must come
    // first.
    const InodeReader::Prepared prepared = inodes_.prepare_block_list(record.inode);
    name = record.name;
    // An empty record, or a run that is already stopped, goes on to the normal save path instead
    // of failing here.
    if (!prepared.inode_read && record.size != 0 && !stopped()) {
      // Without its inode nothing says where the data lies: writing zeros would only look saved.
      SaveOutcome outcome;
      outcome.result = SaveResult::CreateFailed;
      outcome.error = EIO;
      outcome.path = folder.child_path(safe_file_name(record.name));
      summary_.failed.push_back({outcome.path,
                                 prepared.inode_unreadable
                                     ? "its inode cannot be read (unreadable sectors)"
                                     : "its inode lies outside the volume",
                                 0});
      return outcome;
    }
    // The whole size of a large file when the inode still is this file's; the record's else.
    const std::uint64_t whole = context_.session.prepared_size;
    // Only the low 32 bits are compared. With a record size of 0x1000, a prepared size of
    // 0x100001000 matches and is used, while a prepared size of 0x2000 does not match, so 0x1000
    // is kept.
    const std::uint64_t size =
        (whole & 0xFFFFFFFF) == (record.size & 0xFFFFFFFF) ? whole : record.size;
    const std::string original = safe_file_name(record.name);
    // The inode is read again here for its mode, time and encryption flag.
    const FileAttributes attributes = attributes_of(record.inode);
    if (attributes.encrypted) {
      // Its bytes are ciphertext: written out they would only look like a recovered file.
      SaveOutcome outcome;
      outcome.result = SaveResult::Skipped;
      outcome.path = folder.child_path(original);
      summary_.skipped.push_back({outcome.path, "its data is encrypted: not recovered"});
      return outcome;
    }
    // Inline files are written from the inode's own bytes; all other files from the block list
    // that the prepare step left in the session.
    SaveOutcome outcome =
        prepared.inline_data
            ? save_inline(record.inode, folder, name, size, attributes)
            : save_file(save_, context_.session.blocks, folder, name, size, mode_, attributes);
    tally(outcome);
    // Only a file that was saved under a different name (a copy name or a host-safe name) is
    // listed as renamed.
    if (outcome.saved() && name != original) {
      summary_.renamed.push_back({folder.child_path(original), outcome.path});
    }
    return outcome;
  }

  void save_into(std::uint32_t file, const DestinationFolder& folder) {
    std::string name;
    save(file, folder, name);
  }

  // The folder of item below parent, then its files, then its subfolders, depth first.
  void save_tree(std::uint32_t item, const DestinationFolder& parent) {
    const FolderTree& tree = context_.folder_tree;
    std::vector<Frame> stack;
    // A folder that cannot be made, or that was entered already, ends the whole subtree here.
    if (!enter(item, parent, stack)) {
      return;
    }
    while (!stack.empty() && !stopped()) {
      Frame& frame = stack.back();
      const auto& children = tree.item(frame.item).children;
      // A frame is left once its children are used up, or at once if its folder is not expanded,
      // so its times are set after everything inside it was written.
      if (!tree.item(frame.item).expanded || frame.next_child >= children.size()) {
        leave(frame);
        stack.pop_back();
        continue;
      }
      const std::uint32_t child = children[frame.next_child++];
      const DestinationFolder& here = frame.folder;
      // next_child is advanced before the call, and enter reads parent only before its push_back,
      // so neither frame nor here is used after a push.
      enter(child, here, stack);  // may invalidate frame and here once it has pushed
    }
    // A stopped run still gives the folders it made their times.
    while (!stack.empty()) {
      leave(stack.back());
      stack.pop_back();
    }
  }

  RecoverySummary finish() {
    summary_.bytes = save_.bytes_written;
    // Out of space or memory ends a run as a stop does, but it is not the user's stop.
    summary_.stopped = stopped() && !summary_.out_of_space && !summary_.out_of_memory;
    // The summary is moved out, so this is called once, at the end of a run.
    return std::move(summary_);
  }

 private:
  struct Frame {
    std::uint32_t item;
    DestinationFolder folder;
    // The position in this item's children of the next one to enter.
    std::size_t next_child;
    FileAttributes attributes;  // given to the folder once its contents are in
  };

  FileAttributes attributes_of(std::uint32_t inode) {
    const std::optional<Inode> read = inodes_.read_inode(inode);
    // The leading true marks the attributes as known; an unreadable inode gives the default value
    // instead.
    return read ? FileAttributes{true, read->mode, read->mtime, read->is_encrypted()}
                : FileAttributes{};
  }

  SaveOutcome save_inline(std::uint32_t inode, const DestinationFolder& folder, std::string& name,
                          std::uint64_t size, const FileAttributes& attributes) {
    std::vector<std::uint8_t> bytes;
    copy_inline_file(read_inline_data(inodes_.read_inode_bytes(inode)), size, bytes);
    return save_inline_file(save_, bytes, folder, name, size, mode_, attributes);
  }

  // Makes the folder of item below parent and saves its files; pushes it to be descended into.
  bool enter(std::uint32_t item, const DestinationFolder& parent, std::vector<Frame>& stack) {
    const FolderTree& tree = context_.folder_tree;
    // The root item is the destination itself: it has no name and uses kRootInode as its key.
    std::uint32_t key = kRootInode;
    std::string name;
    if (item != FolderTree::kRootItem) {
      const FileRecord& folder = context_.session.directories()[tree.item(item).record];
      key = folder.inode;
      name = safe_file_name(folder.name);
    }
    // Used only in the summary lines below, when the folder is skipped or cannot be made.
    const std::string path = name.empty() ? parent.path() : parent.child_path(name);
    // The key is taken before the folder is made, so a folder whose creation fails is not tried
    // again through another link to it.
    if (!entered_.insert(key).second) {
      // An entry linking back to a folder already recovered (a loop, a folder linked twice).
      summary_.skipped.push_back({path, "the same folder as one recovered before: not again"});
      return false;
    }
    int error = 0;
    // The root makes no folder of its own; parent.duplicate() is pushed in its place.
    DestinationFolder folder = name.empty() ? parent.duplicate() : parent.make_child(name, error);
    if (!folder.is_open()) {
      // The error from make_child is preferred; errno is used only when make_child left error at
      // 0.
      error = error != 0 ? error : errno;
      // The count of what is lost comes from the tree below this item.
      summary_.folders_lost.push_back({path,
                                       std::string("cannot be created: ") + std::strerror(error),
                                       entries_below(context_, item)});
      // A full destination would fail every later folder and file as well, so the run is stopped
      // here.
      if (SaveOutcome::is_out_of_space_error(error)) {
        summary_.out_of_space = true;
        save_.flags.stop_saving.request();
      }
      return false;
    }
    if (save_.progress != nullptr) {
      save_.progress->folder_made(folder.path());
    }
    // The scan's damage report for this folder is listed once the folder exists at its path.
    note_scan_damage(key, folder.path());
    // Files are saved before the frame is pushed, so a folder's files come before its subfolders.
    if (tree.item(item).expanded) {
      for (const std::uint32_t file : tree.files_in(key)) {
        if (stopped()) {
          break;
        }
        save_into(file, folder);
      }
    }
    // The destination the user chose keeps its own times and permissions.
    const FileAttributes attributes = name.empty() ? FileAttributes{} : attributes_of(key);
    stack.push_back({item, std::move(folder), 0, attributes});
    return true;
  }

  void leave(const Frame& frame) {
    if (frame.attributes.known) {
      // Applied only on leaving, because writing entries into a folder changes its modification
      // time.
      apply_volume_attributes(frame.folder.fd(), frame.attributes.mode, frame.attributes.mtime);
    }
  }

  // A folder the scan could not read whole lost entries the run cannot save: say so beside it.
  void note_scan_damage(std::uint32_t inode, const std::string& path) {
    // Each damage entry for this inode becomes its own line, with an entry count of 0.
    for (const DamagedFolder& damage : context_.session.report.damaged_folders) {
      if (damage.inode == inode) {
        summary_.folders_lost.push_back({path, folder_loss_reason(damage), 0});
      }
    }
  }

  void tally(const SaveOutcome& outcome) {
    switch (outcome.result) {
      case SaveResult::Saved:
        ++summary_.saved;
        break;
      case SaveResult::SavedIncomplete:
        summary_.saved_incomplete.push_back(
            {outcome.path, outcome.unreadable_sectors, outcome.unreadable});
        break;
      case SaveResult::CreateFailed:
      case SaveResult::WriteFailed:
        summary_.failed.push_back({outcome.path, save_reason(outcome), outcome.error});
        // These flags only accumulate: once one file sets them, they stay set for the rest of the
        // run.
        summary_.out_of_space = summary_.out_of_space || outcome.out_of_space();
        summary_.out_of_memory = summary_.out_of_memory || outcome.error == ENOMEM;
        break;
      case SaveResult::Stopped:
        // Files the stop kept the run from are not listed; the one it cut short is.
        if (outcome.removed) {
          summary_.skipped.push_back({outcome.path, "stopped: the part written was removed"});
        }
        break;
      case SaveResult::Skipped:
        summary_.skipped.push_back({outcome.path, "skipped: the part written was removed"});
        break;
      // Empty, Filtered and SkippedExisting results reach this case and are listed with
      // save_reason's text.
      default:
        summary_.skipped.push_back({outcome.path, save_reason(outcome)});
    }
  }

  RecoveryContext& context_;
  InodeReader inodes_;
  SaveContext save_;
  SaveMode mode_;
  RecoverySummary summary_;
  std::unordered_set<std::uint32_t> entered_;  // folder inodes made in this run
};

// The summary of a run whose destination could not be made: everything it would have saved.
RecoverySummary destination_lost(const std::string& destination, int error, std::uint64_t entries) {
  RecoverySummary summary;
  // The run that never started is reported as a single lost folder: the destination, together with
  // its entry count.
  summary.folders_lost.push_back(
      {destination, std::string("cannot be created: ") + std::strerror(error), entries});
  return summary;
}

}  // namespace

RecoverySummary recover_all(RecoveryContext& context, const std::string& destination,
                            SaveFlags& flags, SaveProgress* progress) {
  int error = 0;
  const DestinationFolder folder = DestinationFolder::open(destination, error);
  if (!folder.is_open()) {
    // Counting starts from the tree root, so the summary says how much could not be copied.
    return destination_lost(destination, error, entries_below(context, FolderTree::kRootItem));
  }
  // The run, and so the clearing of the stop flag, happens only once the destination has opened.
  RecoveryRun run(context, flags, progress);
  run.save_tree(FolderTree::kRootItem, folder);
  return run.finish();
}

RecoverySummary recover_selected(RecoveryContext& context, const RecoverySelection& selection,
                                 const std::string& destination, SaveFlags& flags,
                                 SaveProgress* progress) {
  int error = 0;
  const DestinationFolder folder = DestinationFolder::open(destination, error);
  if (!folder.is_open()) {
    // Here the count is just the number of selected records, not what lies below the selected
    // folders.
    return destination_lost(destination, error, selection.files.size() + selection.folders.size());
  }
  RecoveryRun run(context, flags, progress);
  for (const std::uint32_t file : selection.files) {
    if (run.stopped()) {
      break;
    }
    // An index past the file list is passed over instead of failing the run.
    if (file < context.session.files().size()) {
      run.save_into(file, folder);
    }
  }
  // Files come first, then folders; after a stop, continue skips every remaining folder.
  for (const std::uint32_t record : selection.folders) {
    if (run.stopped() || record >= context.session.directories().size()) {
      continue;
    }
    // A folder record names its tree item, and an item the tree does not hold is passed over.
    const std::uint32_t item = context.session.directories()[record].tree_item;
    if (context.folder_tree.has_item(item)) {
      // All calls share entered_, so a folder selected twice, or one inside another selected
      // folder, is saved once and then listed as skipped.
      run.save_tree(item, folder);
    }
  }
  return run.finish();
}

bool save_file_quietly(RecoveryContext& context, std::uint32_t file, const std::string& folder,
                       std::string& name) {
  // An index past the file list is refused before anything is opened.
  if (file >= context.session.files().size()) {
    return false;
  }
  int error = 0;
  const DestinationFolder opened = DestinationFolder::open(folder, error);
  if (!opened.is_open()) {
    return false;
  }
  // These are local flags, so nothing outside can stop or skip this save, and the caller's flags
  // are left untouched.
  SaveFlags flags;
  RecoveryRun run(context, flags, nullptr, SaveMode::Quiet);
  return run.save(file, opened, name).saved();
}

}  // namespace tarvik
