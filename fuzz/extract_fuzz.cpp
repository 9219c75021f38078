// Block lists and extraction of every file of any disk: the first volume is mounted and scanned
// (Normal), then "Recover All" copies the whole tree into a fresh scratch folder. Checks that
// nothing lands outside that folder, that nothing but folders and regular files is made, and that
// no file grows beyond the size its record gives (below 4 GiB, where the record holds the size).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "ext2/folder_tree.h"
#include "ext2/inode.h"
#include "fuzz_support.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_run.h"

using namespace tarvik;
namespace fs = std::filesystem;

namespace {

// Files whose block list would write more than this are skipped as they start (Skip File), so
// that a sparse file of gigabytes, which the engine rightly copies whole, does not make an input
// take seconds.
constexpr std::uint64_t kMostBytesPerFile = 8u << 20;
constexpr std::string_view kCopyPrefix = "Copy (";

// Presses Skip File for every file too large to copy in an instant.
class SkipLargeFiles final : public SaveProgress {
 public:
  SkipLargeFiles(const ScanSession& session, SaveFlags& flags) : session_(session), flags_(flags) {}
  void begin_file(std::string_view, std::string_view, std::string_view) override {
    const std::uint64_t listed =
        std::uint64_t{session_.blocks.size()} * session_.geometry.block_size();
    if (listed > kMostBytesPerFile) {
      flags_.skip_file.request();
    }
  }
  void set_file_progress(int percent) override { FUZZ_REQUIRE(percent >= 0 && percent <= 100); }

 private:
  const ScanSession& session_;
  SaveFlags& flags_;
};

// The name a file record is written under, from its name on the volume, or both names a written
// file may have come from ("Copy (n ) of NAME" may be a renamed duplicate or a name as stored).
std::vector<std::string> source_names(const std::string& written) {
  std::vector<std::string> names{written};
  if (written.starts_with(kCopyPrefix)) {
    const auto of = written.find(" ) of ");
    if (of != std::string::npos) {
      names.push_back(written.substr(of + 6));
    }
  }
  return names;
}

class ExtractionCheck {
 public:
  ExtractionCheck(RecoveryContext& context, const std::string& root)
      : context_(context), session_(context.session), root_(root) {
    index_folders(FolderTree::kRootItem, "");
  }

  // Walks what the run made; returns the bytes of all files.
  std::uint64_t walk() {
    std::uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root_, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      FUZZ_REQUIRE(!error);
      const fs::path path = it->path();
      struct stat info {};
      FUZZ_REQUIRE(::lstat(path.c_str(), &info) == 0);
      const std::string relative = fs::relative(path, root_).string();
      // Names are made safe: no component can climb out of the scratch folder.
      FUZZ_REQUIRE(!relative.empty());
      for (const fs::path& component : fs::path(relative)) {
        FUZZ_REQUIRE(component != ".." && component != ".");
      }
      if (S_ISDIR(info.st_mode)) {
        if (!folder_keys_.contains(relative)) {
          std::fprintf(stderr, "made a folder no tree item names: %s\n", relative.c_str());
        }
        FUZZ_REQUIRE(folder_keys_.contains(relative));
        continue;
      }
      FUZZ_REQUIRE(S_ISREG(info.st_mode));
      const fs::path parent = fs::path(relative).parent_path();
      check_file(parent.string(), path.filename().string(),
                 static_cast<std::uint64_t>(info.st_size));
      total += static_cast<std::uint64_t>(info.st_size);
    }
    return total;
  }

 private:
  // The relative folder path each tree item is copied to, and the folders whose files go there
  // (sibling folders of the same safe name share one folder on disk).
  void index_folders(std::uint32_t item, const std::string& path) {
    struct Pending {
      std::uint32_t item;
      std::string path;
    };
    std::vector<Pending> pending{{item, path}};
    const FolderTree& tree = context_.folder_tree;
    while (!pending.empty()) {
      const Pending at = pending.back();
      pending.pop_back();
      const FolderTree::Item& node = tree.item(at.item);
      if (node.expanded) {
        const std::uint32_t key = at.item == FolderTree::kRootItem
                                      ? kRootInode
                                      : session_.directories()[node.record].inode;
        folder_keys_[at.path].insert(key);
      } else {
        folder_keys_[at.path];
      }
      for (const std::uint32_t child : node.children) {
        const std::string name =
            safe_file_name(session_.directories()[tree.item(child).record].name);
        pending.push_back({child, at.path.empty() ? name : at.path + "/" + name});
      }
    }
  }

  void check_file(const std::string& folder, const std::string& name, std::uint64_t size) {
    const auto keys = folder_keys_.find(folder);
    FUZZ_REQUIRE(keys != folder_keys_.end());
    // The largest size of a file record that could have been written under this name here.
    std::uint64_t most = 0;
    bool found = false;
    const std::vector<std::string> names = source_names(name);
    for (const std::uint32_t key : keys->second) {
      for (const std::uint32_t index : context_.folder_tree.files_in(key)) {
        const FileRecord& record = session_.files()[index];
        if (std::find(names.begin(), names.end(), safe_file_name(record.name)) == names.end()) {
          continue;
        }
        found = true;
        most = std::max<std::uint64_t>(most, full_size(record));
      }
    }
    FUZZ_REQUIRE(found);
    FUZZ_REQUIRE(size <= most);
  }

  // The record's size, or the inode's whole size when that is 4 GiB or more with the same low
  // half (the record keeps only the low 32 bits).
  std::uint64_t full_size(const FileRecord& record) {
    InodeReader inodes(context_.disk, session_);
    const auto inode = inodes.read_inode(record.inode);
    if (inode) {
      const std::uint64_t whole = inode->full_size(session_.geometry.large_files);
      if ((whole & 0xFFFFFFFF) == (record.size & 0xFFFFFFFF)) {
        return whole;
      }
    }
    return record.size;
  }

  RecoveryContext& context_;
  ScanSession& session_;
  fs::path root_;
  std::map<std::string, std::set<std::uint32_t>> folder_keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::CountingMessages messages;
  NoProgress progress;
  RecoveryContext context(messages);
  context.disk.attach(std::make_unique<fuzz::InputDevice>(std::span(data, size)), "input");
  fuzz::offer_volumes(context, 1);
  context.session.volume_index = 0;
  context.session.scan_mode = ScanMode::Normal;
  if (!is_mounted(mount_and_scan(context, progress))) {
    return 0;
  }

  const fuzz::ScratchFolder scratch;
  const std::string destination = scratch.path() + "/out";
  SaveFlags flags;
  SkipLargeFiles skipper(context.session, flags);
  const RecoverySummary summary = recover_all(context, destination, flags, &skipper);
  FUZZ_REQUIRE(!summary.stopped);

  // Only the destination was made in the scratch folder.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    FUZZ_REQUIRE(entry.path().filename() == "out");
    ++entries;
  }
  FUZZ_REQUIRE(entries == 1);

  ExtractionCheck check(context, destination);
  const std::uint64_t on_disk = check.walk();
  // Duplicates are renamed, never overwritten, so every byte written is still there.
  FUZZ_REQUIRE(on_disk == summary.bytes);
  std::uint64_t files_made = 0;
  for (auto it = fs::recursive_directory_iterator(destination);
       it != fs::recursive_directory_iterator(); ++it) {
    files_made += it->is_regular_file() ? 1 : 0;
  }
  FUZZ_REQUIRE(files_made == summary.files_saved());
  FUZZ_REQUIRE(summary.files_saved() + summary.skipped.size() + summary.failed.size() <=
               context.session.files().size() + context.session.directories().size());
  return 0;
}
