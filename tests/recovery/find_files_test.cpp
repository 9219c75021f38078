/*
 * Tests find_files over scan lists built by hand rather than by a real scan. A filter text picks
 * files by name, and the results come back upper-cased in list order, each with its folder path,
 * record and size. The search can hand each find to a callback and return a count, or return them
 * all as a list. A StopFlag ends the search early, and a PauseGate can hold the searching thread
 * between finds. PausedSearch runs the search on a worker thread so that the test thread can
 * watch, resume or stop it.
 */
#include "recovery/find_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/hand_made_scan.h"
#include "support/recorders.h"

namespace tarvik {
namespace {

using testing::add_file;
using testing::add_folder;

using testing::RecordingMessages;
using testing::RecordingProgress;
using namespace std::chrono_literals;

// File and folder lists built by hand, as a scan leaves them: docs (12) holds sub (20).
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder("docs", 12, kRootInode);
    folder("sub", 20, 12);
    file("a.txt", 30, kRootInode, 5);
    file("Readme", 31, 12, 7);
    file("txtfile", 32, 20, 9);
    file("photo.PNG", 33, 20, 11);
    file("lost.txt", 34, 999, 13);  // its folder is not listed
    // The tree is built only after every add, so it knows both folders; parent 999 has no entry in
    // it.
    tree = build_folder_tree(session, progress);
  }

  void folder(const std::string& name, std::uint32_t inode, std::uint32_t parent) {
    ASSERT_TRUE(add_folder(session, name, inode, parent));
  }
  void file(const std::string& name, std::uint32_t inode, std::uint32_t parent,
            std::uint32_t size) {
    add_file(session, name, inode, parent, size);
  }

  static std::vector<std::string> names(const std::vector<FoundFile>& found) {
    std::vector<std::string> result;
    for (const FoundFile& f : found) {
      result.push_back(f.name);
    }
    return result;
  }

  RecordingMessages messages;
  RecordingProgress progress;
  ScanSession session{messages};
  FolderTree tree;
};

using Names = std::vector<std::string>;

TEST_F(FindFilesTest, StreamedFindsEqualTheListedOnesInListOrder) {
  const struct {
    const char* text;
    Names names;
  } cases[] = {
      {"*.txt", {"A.TXT", "LOST.TXT"}},
      {"*.*", {"A.TXT", "PHOTO.PNG", "LOST.TXT"}},
      {"*", {"A.TXT", "README", "TXTFILE", "PHOTO.PNG", "LOST.TXT"}},
      {"txt", {"A.TXT", "TXTFILE", "LOST.TXT"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    StopFlag stop;
    PauseGate gate;
    std::vector<FoundFile> streamed;
    // The streaming form hands each find to the callback and returns only the count, while the
    // next line's form returns them as a list; both must agree for every case.
    const std::size_t count = find_files(session, tree, c.text, stop, gate,
                                         [&](FoundFile&& f) { streamed.push_back(std::move(f)); });
    const std::vector<FoundFile> listed = find_files(session, tree, c.text, stop);
    EXPECT_EQ(names(streamed), c.names) << c.text;
    EXPECT_EQ(names(listed), c.names) << c.text;
    EXPECT_EQ(count, c.names.size()) << c.text;
  }
}

TEST_F(FindFilesTest, FindsCarryRecordPathAndSize) {
  StopFlag stop;
  // The last argument is the path separator. found[3] is photo.PNG, the fourth file added, so its
  // record is 3 and its size is 11.
  const std::vector<FoundFile> found = find_files(session, tree, "*", stop, '\\');
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].path, "\\");
  EXPECT_EQ(found[1].path, "\\docs");
  EXPECT_EQ(found[2].path, "\\docs\\sub");
  EXPECT_EQ(found[4].path, "\\");  // a folder the list lacks stands for the root
  EXPECT_EQ(found[3].record, 3u);
  EXPECT_EQ(found[3].size, 11u);
}

TEST_F(FindFilesTest, SetStopFindsNothing) {
  StopFlag stop;
  stop.request();
  PauseGate gate;
  int calls = 0;
  // With stop already requested, the search returns 0 before its first callback.
  EXPECT_EQ(find_files(session, tree, "*", stop, gate, [&](FoundFile&&) { ++calls; }), 0u);
  EXPECT_EQ(calls, 0);
}

// Waits (bounded) for the searching thread to be held at the gate.
bool held(const PauseGate& gate) {
  // Polls for at most about five seconds (5000 × 1 ms), so a gate that never closes fails the test
  // instead of hanging it.
  for (int i = 0; i < 5000 && !gate.paused(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  return gate.paused();
}

class PausedSearch : public FindFilesTest {
 protected:
  void start() {
    worker = std::thread([this] {
      total = find_files(session, tree, "*", stop, gate, [this](FoundFile&& f) {
        // The test thread reads found through found_now while the worker appends, so both sides
        // take the mutex.
        const std::lock_guard lock(mutex);
        found.push_back(f.name);
      });
    });
  }
  Names found_now() {
    const std::lock_guard lock(mutex);
    return found;
  }
  // Runs only if a test did not join the worker. Stop, then resume, lets a thread held at the gate
  // finish; destroying a joinable std::thread would terminate the run.
  void TearDown() override {
    if (worker.joinable()) {
      stop.request();
      gate.resume();
      worker.join();
    }
  }

  StopFlag stop;
  PauseGate gate;
  std::mutex mutex;
  Names found;
  std::size_t total = 0;
  std::thread worker;
};

TEST_F(PausedSearch, HeldSearchResumesAndFinishes) {
  // Holds after two finds: A.TXT and README arrive, then the search waits at the gate.
  gate.pause_after(2);
  start();
  ASSERT_TRUE(held(gate));
  EXPECT_EQ(found_now(), (Names{"A.TXT", "README"}));
  // Held means held: nothing more arrives while the gate stays closed.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(found_now().size(), 2u);

  gate.resume();
  worker.join();
  EXPECT_EQ(found_now(), (Names{"A.TXT", "README", "TXTFILE", "PHOTO.PNG", "LOST.TXT"}));
  EXPECT_EQ(total, 5u);
}

TEST_F(PausedSearch, StopWhileHeldKeepsWhatWasFound) {
  gate.pause_after(3);
  start();
  ASSERT_TRUE(held(gate));
  stop.request();
  gate.resume();
  worker.join();
  EXPECT_EQ(found_now(), (Names{"A.TXT", "README", "TXTFILE"}));
  // Stopping while held returns only the finds made before the gate closed.
  EXPECT_EQ(total, 3u);
}

TEST_F(PausedSearch, PausedBeforeTheFirstFile) {
  gate.pause();
  start();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(found_now().empty());
  gate.resume();
  worker.join();
  EXPECT_EQ(total, 5u);
}

TEST(PauseGate, PauseAfterCountsPassesAndResumeClearsIt) {
  PauseGate gate;
  gate.pause_after(2);
  EXPECT_FALSE(gate.paused());
  gate.pass();
  gate.pass();
  // Two passes only use up the count; the gate would close at the third. The single thread cannot
  // take that blocking pass, so resume comes first.
  EXPECT_FALSE(gate.paused());
  gate.resume();  // the remaining count goes with a resume
  gate.pass();
  gate.pass();
  gate.pass();
  EXPECT_FALSE(gate.paused());
}

}  // namespace
}  // namespace tarvik
