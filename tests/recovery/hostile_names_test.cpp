// Names on a volume are whatever bytes its directories hold. Whatever they are, recovered files
// and folders land only below the chosen folder, and a file opened from the list only in the
// program's private folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "recovery/mount_and_scan.h"
#include "recovery/open_file.h"
#include "recovery/recovery_run.h"
#include "support/ext_filesystem.h"
#include "support/memory_device.h"
#include "support/recorders.h"
#include "support/temp_dir.h"

namespace tarvik {
namespace {

using namespace tarvik::testing;
namespace fs = std::filesystem;

constexpr std::uint32_t kStart = 64;
constexpr std::uint32_t kBlocks = 4096;

// A directory entry's name as it is stored: its length byte, the regular-file or folder type
// byte, then the bytes. Finding that pattern in the image finds the entry to rewrite.
std::vector<std::uint8_t> stored_name(const std::string& name, bool folder) {
  std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(name.size()),
                                     static_cast<std::uint8_t>(folder ? 2 : 1)};
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}

// Rewrites the name of one entry in place, keeping its length.
void rename_entry(const ImageFile& image, std::vector<std::uint8_t>& bytes, const std::string& from,
                  const std::string& to, bool folder) {
  ASSERT_EQ(from.size(), to.size());
  const auto pattern = stored_name(from, folder);
  const auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, bytes.end()) << from;
  const auto offset = static_cast<std::uint64_t>(at - bytes.begin()) + 2;
  image.write_bytes(offset, std::span(reinterpret_cast<const std::uint8_t*>(to.data()), to.size()));
  std::copy(to.begin(), to.end(), at + 2);
}

class RecordingShell final : public HostShell {
 public:
  bool open_file(const std::string& path) override {
    opened.push_back(path);
    return true;
  }
  void open_file_with(const std::string& path) override { opened.push_back(path); }
  std::vector<std::string> opened;
};

TEST(HostileNames, RecoveredAndOpenedFilesStayInTheirFolders) {
  const TempDir dir;
  const auto source = dir / "source";
  const std::string long_name(255, 'L');
  const std::vector<std::pair<std::string, std::string>> files = {
      {"aQb", "a/b"},                                          // a separator inside a name
      {"~~", ".."},                                            // the parent folder
      {"QQQQQQ", "../../"},                                    // climbing out
      {"QQQQQQQQQQetc", "/../../../etc"},                      // an absolute path
      {std::string("c\x01Q\x1b"), std::string("c\x01/\x1b")},  // control bytes
  };
  for (const auto& [made, hostile] : files) {
    write_source_file(source, "files/" + made, "data of " + made);
  }
  write_source_file(source, "files/" + long_name, "long");
  write_source_file(source, "~~/inside.txt", "in the folder named ..");
  write_source_file(source, "QQ/inside.txt", "in the folder named ../");

  const ImageFile image = ImageFile::create(dir / "disk.img", kStart * 512ULL + kBlocks * 1024ULL);
  FilesystemSpec mkfs;
  mkfs.source = source;
  mkfs.offset_bytes = kStart * 512ULL;
  mkfs.blocks = kBlocks;
  make_filesystem(image, mkfs);
  std::vector<std::uint8_t> bytes = image.read_bytes(0, image.size());
  for (const auto& [made, hostile] : files) {
    rename_entry(image, bytes, made, hostile, false);
  }
  rename_entry(image, bytes, "~~", "..", true);
  rename_entry(image, bytes, "QQ", "./", true);

  RecordingMessages messages;
  messages.answers.assign(100, Answer::Yes);
  RecordingProgress progress;
  RecoveryContext context(messages);
  context.disk.attach(std::make_unique<FaultyDevice>(bytes), "hostile");
  context.volumes.append({"v", kBlocks * 2, kStart, 0});
  ASSERT_EQ(mount_and_scan(context, progress), Outcome::Ok);

  const fs::path fence = dir / "fence";
  const fs::path destination = fence / "a" / "b" / "out";
  SaveFlags flags;
  const RecoverySummary summary = recover_all(context, destination.string(), flags, nullptr);
  // The hostile files, the long one and the file of the folder named "./"; a folder named ".."
  // is the parent's link to a Normal scan, which is not followed.
  EXPECT_EQ(summary.saved, files.size() + 2);
  EXPECT_TRUE(fs::is_regular_file(destination / "files" / "a_b"));
  EXPECT_TRUE(fs::is_regular_file(destination / "files" / "__"));
  EXPECT_TRUE(fs::is_regular_file(destination / "files" / long_name));
  EXPECT_TRUE(fs::is_regular_file(destination / "._" / "inside.txt"));
  // Everything written lies below the destination, however the names climbed.
  for (const auto& entry : fs::recursive_directory_iterator(fence)) {
    const std::string path = entry.path().string();
    EXPECT_TRUE(path.rfind(destination.string(), 0) == 0 ||
                destination.string().rfind(path, 0) == 0)
        << path;
  }

  // Opening each file copies it into the private folder and nowhere else.
  PrivateTempFolder temp;
  RecordingShell shell;
  for (const FileRecord& file : context.session.files()) {
    open_found_file(context, file.ordinal, false, temp, shell);
  }
  ASSERT_TRUE(temp.path());
  ASSERT_FALSE(shell.opened.empty());
  for (const std::string& opened : shell.opened) {
    EXPECT_EQ(fs::path(opened).parent_path(), fs::path(*temp.path())) << opened;
  }
}

}  // namespace
}  // namespace tarvik
