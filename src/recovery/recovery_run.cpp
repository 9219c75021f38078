#include "recovery/recovery_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "ext2/inode.h"

namespace tarvik {

namespace {

std::string child_path(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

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

  SaveResult save(std::uint32_t file, const std::string& folder, std::string& name) {
    const FileRecord& record = context_.session.files()[file];
    inodes_.prepare_block_list(record.inode);
    // The whole size of a large file when the inode still is this file's; the list's size else.
    const std::uint64_t prepared = context_.session.prepared_size;
    const std::uint64_t size =
        static_cast<std::uint32_t>(prepared) == record.size ? prepared : record.size;
    name = record.name;
    const SaveResult result = save_file(save_, context_.session.blocks, folder, name, size, mode_);
    tally(result);
    return result;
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
      path = child_path(parent_path, safe_file_name(folder.name));
    }
    if (!make_folder(path)) {
      ++summary_.failed;
      return false;
    }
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
    summary_.stopped = stopped();
    return summary_;
  }

 private:
  void tally(SaveResult result) {
    switch (result) {
      case SaveResult::Saved:
        ++summary_.saved;
        break;
      case SaveResult::CreateFailed:
        ++summary_.failed;
        break;
      case SaveResult::Stopped:
        break;
      default:
        ++summary_.skipped;
    }
  }

  RecoveryContext& context_;
  InodeReader inodes_;
  SaveContext save_;
  SaveMode mode_;
  RecoverySummary summary_;
};

}  // namespace

RecoverySummary recover_all(RecoveryContext& context, const std::string& destination,
                            SaveFlags& flags, SaveProgress* progress) {
  if (!make_destination(destination)) {
    return {0, 0, 1, 0, false};
  }
  RecoveryRun run(context, flags, progress);
  run.save_tree(FolderTree::kRootItem, destination);
  return run.finish();
}

RecoverySummary recover_selected(RecoveryContext& context, const RecoverySelection& selection,
                                 const std::string& destination, SaveFlags& flags,
                                 SaveProgress* progress) {
  if (!make_destination(destination)) {
    return {0, 0, 1, 0, false};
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
  return run.save(file, folder, name) == SaveResult::Saved;
}

}  // namespace tarvik
