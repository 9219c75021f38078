#include "recovery/recovery_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ext2/inode.h"

namespace tarvik {

namespace {

// A folder at path, made when missing. An existing link or file is not used in its place.
bool make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) {
    return true;
  }
  struct stat info {};
  return errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder the user chose, made with the folders above it when missing.
bool make_destination(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return std::filesystem::is_directory(path, error);
}

// The folders and files below item in the tree, the subfolders' contents included.
std::uint64_t entries_below(const RecoveryContext& context, std::uint32_t item) {
  const FolderTree& tree = context.folder_tree;
  std::uint64_t count = 0;
  std::vector<std::uint32_t> pending{item};
  while (!pending.empty()) {
    const std::uint32_t next = pending.back();
    pending.pop_back();
    const FolderTree::Item& entry = tree.item(next);
    if (!entry.expanded) {
      continue;
    }
    const std::uint32_t key = next == FolderTree::kRootItem
                                  ? kRootInode
                                  : context.session.directories()[entry.record].inode;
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
    flags.stop_saving.clear();
  }

  bool stopped() const { return save_.flags.stop_saving.is_set(); }

  SaveOutcome save(std::uint32_t file, const std::string& folder, std::string& name) {
    const FileRecord& record = context_.session.files()[file];
    const InodeReader::Prepared prepared = inodes_.prepare_block_list(record.inode);
    name = record.name;
    if (!prepared.inode_read && record.size != 0 && !stopped()) {
      // Without its inode nothing says where the data lies: writing zeros would only look saved.
      SaveOutcome outcome;
      outcome.result = SaveResult::CreateFailed;
      outcome.error = EIO;
      outcome.path = join_path(folder, safe_file_name(record.name));
      summary_.failed.push_back({outcome.path,
                                 prepared.inode_unreadable
                                     ? "its inode cannot be read (unreadable sectors)"
                                     : "its inode lies outside the volume",
                                 0});
      return outcome;
    }
    // The whole size of a large file when the inode still is this file's; the record's else.
    const std::uint64_t whole = context_.session.prepared_size;
    const std::uint64_t size =
        (whole & 0xFFFFFFFF) == (record.size & 0xFFFFFFFF) ? whole : record.size;
    const std::string original = safe_file_name(record.name);
    SaveOutcome outcome = save_file(save_, context_.session.blocks, folder, name, size, mode_);
    tally(outcome);
    if (outcome.saved() && name != original) {
      summary_.renamed.push_back({join_path(folder, original), outcome.path});
    }
    return outcome;
  }

  void save_into(std::uint32_t file, const std::string& folder) {
    std::string name;
    save(file, folder, name);
  }

  // The folder of item below parent_path, then its files, then its subfolders, depth first.
  void save_tree(std::uint32_t item, const std::string& parent_path) {
    const FolderTree& tree = context_.folder_tree;
    struct Frame {
      std::uint32_t item;
      std::string path;
      std::size_t next_child;
    };
    std::vector<Frame> stack;
    if (!enter(item, parent_path, stack)) {
      return;
    }
    while (!stack.empty() && !stopped()) {
      Frame& frame = stack.back();
      const auto& children = tree.item(frame.item).children;
      if (!tree.item(frame.item).expanded || frame.next_child >= children.size()) {
        stack.pop_back();
        continue;
      }
      const std::uint32_t child = children[frame.next_child++];
      const std::string path = frame.path;
      enter(child, path, stack);  // may invalidate frame
    }
  }

  // Makes the folder of item and saves its files; pushes it to be descended into.
  template <typename Stack>
  bool enter(std::uint32_t item, const std::string& parent_path, Stack& stack) {
    const FolderTree& tree = context_.folder_tree;
    std::string path = parent_path;
    std::uint32_t key = kRootInode;
    if (item != FolderTree::kRootItem) {
      const FileRecord& folder = context_.session.directories()[tree.item(item).record];
      key = folder.inode;
      path = join_path(parent_path, safe_file_name(folder.name));
    }
    if (!make_folder(path)) {
      summary_.folders_lost.push_back({path,
                                       std::string("cannot be created: ") + std::strerror(errno),
                                       entries_below(context_, item)});
      if (SaveOutcome::is_out_of_space_error(errno)) {
        summary_.out_of_space = true;
        save_.flags.stop_saving.request();
      }
      return false;
    }
    note_scan_damage(key, path);
    if (tree.item(item).expanded) {
      for (const std::uint32_t file : tree.files_in(key)) {
        if (stopped()) {
          break;
        }
        save_into(file, path);
      }
    }
    stack.push_back({item, std::move(path), 0});
    return true;
  }

  RecoverySummary finish() {
    summary_.bytes = save_.bytes_written;
    // Out of space or memory ends a run as a stop does, but it is not the user's stop.
    summary_.stopped = stopped() && !summary_.out_of_space && !summary_.out_of_memory;
    return std::move(summary_);
  }

 private:
  // A folder the scan could not read whole lost entries the run cannot save: say so beside it.
  void note_scan_damage(std::uint32_t inode, const std::string& path) {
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
      default:
        summary_.skipped.push_back({outcome.path, save_reason(outcome)});
    }
  }

  RecoveryContext& context_;
  InodeReader inodes_;
  SaveContext save_;
  SaveMode mode_;
  RecoverySummary summary_;
};

// The summary of a run whose destination could not be made: everything it would have saved.
RecoverySummary destination_lost(const RecoveryContext& context, const std::string& destination,
                                 std::uint32_t item) {
  RecoverySummary summary;
  summary.folders_lost.push_back({destination,
                                  std::string("cannot be created: ") + std::strerror(errno),
                                  entries_below(context, item)});
  return summary;
}

}  // namespace

RecoverySummary recover_all(RecoveryContext& context, const std::string& destination,
                            SaveFlags& flags, SaveProgress* progress) {
  if (!make_destination(destination)) {
    return destination_lost(context, destination, FolderTree::kRootItem);
  }
  RecoveryRun run(context, flags, progress);
  run.save_tree(FolderTree::kRootItem, destination);
  return run.finish();
}

RecoverySummary recover_selected(RecoveryContext& context, const RecoverySelection& selection,
                                 const std::string& destination, SaveFlags& flags,
                                 SaveProgress* progress) {
  if (!make_destination(destination)) {
    RecoverySummary summary;
    summary.folders_lost.push_back({destination,
                                    std::string("cannot be created: ") + std::strerror(errno),
                                    selection.files.size() + selection.folders.size()});
    return summary;
  }
  RecoveryRun run(context, flags, progress);
  for (const std::uint32_t file : selection.files) {
    if (run.stopped()) {
      break;
    }
    if (file < context.session.files().size()) {
      run.save_into(file, destination);
    }
  }
  for (const std::uint32_t folder : selection.folders) {
    if (run.stopped() || folder >= context.session.directories().size()) {
      continue;
    }
    const std::uint32_t item = context.session.directories()[folder].tree_item;
    if (context.folder_tree.has_item(item)) {
      run.save_tree(item, destination);
    }
  }
  return run.finish();
}

bool save_file_quietly(RecoveryContext& context, std::uint32_t file, const std::string& folder,
                       std::string& name) {
  if (file >= context.session.files().size()) {
    return false;
  }
  SaveFlags flags;
  RecoveryRun run(context, flags, nullptr, SaveMode::Quiet);
  return run.save(file, folder, name).saved();
}

}  // namespace tarvik
