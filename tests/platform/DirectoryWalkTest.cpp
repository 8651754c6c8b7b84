// The directory walk: the file lists of one directory and of a directory tree, file masks, the
// lists' order and entry paths.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DirectoryWalk.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

// A file of one byte.
void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << '\0'; }

TEST(DirectoryWalk, OneDirectoryListsEveryMaskSortedWithoutRegardToCase) {
  TempDir dir;
  for (const char* name : {"b.ps", "A.PS", "c.mko", "d.psx", "e.txt", "f.ps.bak", ".hidden.ps"})
    Touch(dir.File(name));
  fs::create_directory(dir.File("sub.ps"));  // a directory is not listed
  fs::create_symlink(dir.File("b.ps"), dir.File("link.mko"));
  fs::create_symlink(dir.File("missing"), dir.File("dangling.ps"));

  EXPECT_EQ(platform::ListMatchingFiles(dir.Path(), "*.ps;*.mko"),
            (std::vector<std::string>{"A.PS", "b.ps", "c.mko", "link.mko"}));
  EXPECT_EQ(platform::ListMatchingFiles(dir.Path(), " *.psx ; ; "),
            (std::vector<std::string>{"d.psx"}));
  EXPECT_EQ(platform::ListMatchingFiles(dir.Path() + "/", "*.*").size(),
            7u);  // every listed file, dotted or not
  EXPECT_TRUE(platform::ListMatchingFiles(dir.File("nowhere"), "*.ps").empty());
}

TEST(DirectoryWalk, OnlyRegularFilesAreListed) {
  // A FIFO would block the search that opens it; device nodes are no card images either.
  TempDir dir;
  Touch(dir.File("card.ps"));
  ASSERT_EQ(::mkfifo(dir.File("pipe.ps").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir.File("null.ps"));
  EXPECT_EQ(platform::ListMatchingFiles(dir.Path(), "*.ps"), (std::vector<std::string>{"card.ps"}));
  std::vector<std::string> found;
  platform::CollectMatchingFiles(dir.Path() + "/", "*.ps", found);
  EXPECT_EQ(found, (std::vector<std::string>{dir.Path() + "/card.ps"}));
}

TEST(DirectoryWalk, FileMasksFollowTheSystemListing) {
  EXPECT_TRUE(platform::MatchFileMask("CARD.PS", "*.ps"));
  EXPECT_TRUE(platform::MatchFileMask("noext", "*.*"));
  EXPECT_FALSE(platform::MatchFileMask("card.psx", "*.ps"));
  EXPECT_TRUE(platform::MatchFileMask("card1.mko", "card?.MKO"));
}

TEST(DirectoryWalk, SortFileListIgnoresCaseAndKeepsAFixedOrderForEqualNames) {
  std::vector<std::string> list = {"b.ps", "B.ps", "a.ps", "C.ps", "ab.ps", "A.ps"};
  platform::SortFileList(list);
  EXPECT_EQ(list, (std::vector<std::string>{"A.ps", "a.ps", "ab.ps", "B.ps", "b.ps", "C.ps"}));
}

TEST(DirectoryWalk, TreeWalkListsSubdirectoriesFirstAndFinishesOnALinkLoop) {
  TempDir dir;
  const std::string root = dir.File("root");
  fs::create_directories(root + "/sub/deeper");
  fs::create_directories(root + "/.hidden");
  Touch(root + "/a.ps");
  Touch(root + "/sub/b.ps");
  Touch(root + "/sub/deeper/c.PS");
  Touch(root + "/.hidden/d.ps");
  Touch(root + "/sub/other.mko");
  fs::create_symlink(root, root + "/sub/loop");            // back to the top: not followed
  fs::create_symlink("..", root + "/sub/deeper/up");       // one up: not followed
  fs::create_symlink(root + "/sub/b.ps", root + "/l.ps");  // a link to a file is a file
  fs::create_directory(dir.File("elsewhere"));
  Touch(dir.File("elsewhere/e.ps"));
  fs::create_symlink(dir.File("elsewhere"), root + "/outside");  // not followed either

  std::vector<std::string> out;
  platform::CollectMatchingFiles(root, "*.ps", out);
  EXPECT_EQ(out, (std::vector<std::string>{root + "/sub/deeper/c.PS", root + "/sub/b.ps",
                                           root + "/a.ps", root + "/l.ps"}));

  // One mask only: the two masks are one name pattern holding a ";".
  std::vector<std::string> none;
  platform::CollectMatchingFiles(root + "/", "*.ps;*.mko", none);
  EXPECT_TRUE(none.empty());
}

TEST(DirectoryWalk, TreeWalkStopsAtTheDepthLimit) {
  TempDir dir;
  std::string path = dir.Path();
  for (int depth = 1; depth <= platform::kMaxSearchDepth + 1; ++depth) {
    path += "/d";
    fs::create_directory(path);
    Touch(path + "/at" + std::to_string(depth) + ".ps");
  }
  std::vector<std::string> out;
  platform::CollectMatchingFiles(dir.Path(), "*.ps", out);
  EXPECT_EQ(out.size(), static_cast<std::size_t>(platform::kMaxSearchDepth));
  EXPECT_NE(out.front().find("at" + std::to_string(platform::kMaxSearchDepth) + ".ps"),
            std::string::npos);
}

TEST(DirectoryWalk, UnreadableDirectoryContributesNothing) {
  TempDir dir;
  fs::create_directory(dir.File("locked"));
  Touch(dir.File("locked/x.ps"));
  Touch(dir.File("y.ps"));
  ASSERT_EQ(::chmod(dir.File("locked").c_str(), 0), 0);
  std::vector<std::string> out;
  {
    testsupport::ScopedNoPermissionOverride asUser;
    platform::CollectMatchingFiles(dir.Path(), "*.ps", out);
  }
  ::chmod(dir.File("locked").c_str(), 0755);
  EXPECT_EQ(out, (std::vector<std::string>{dir.Path() + "/y.ps"}));
}

std::vector<std::string> WalkAll(platform::EntrySource& walk) {
  std::vector<std::string> out;
  std::string entry = "left over";
  while (walk.Next(entry)) out.push_back(entry);
  return out;
}

// The walk handed out as it goes gives the files of the collecting walk in the sorted list's
// order, with the same rules for what it enters. Each tree is a list of files and directories
// (a name ending in "/") below the root; "@link=target" makes a symbolic link.
struct SortedWalkCase {
  const char* name;
  std::vector<std::string> tree;
  const char* mask;
};

class SortedTreeWalkTable : public ::testing::TestWithParam<SortedWalkCase> {};

TEST_P(SortedTreeWalkTable, GivesTheSortedListOfTheCollectingWalk) {
  const SortedWalkCase& c = GetParam();
  TempDir dir;
  const std::string root = dir.File("root");
  fs::create_directory(root);
  for (const std::string& item : c.tree) {
    if (item.starts_with("@")) {
      const std::size_t eq = item.find('=');
      fs::create_symlink(item.substr(eq + 1), fs::path(root) / item.substr(1, eq - 1));
      continue;
    }
    const fs::path path = fs::path(root) / item;
    if (item.ends_with("/")) {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      Touch(path.string());
    }
  }
  std::vector<std::string> expected;
  platform::CollectMatchingFiles(root, c.mask, expected);
  platform::SortFileList(expected);
  ASSERT_FALSE(expected.empty());
  platform::SortedTreeWalk walk(root, c.mask);
  EXPECT_EQ(WalkAll(walk), expected);
  std::string entry = "kept";
  EXPECT_FALSE(walk.Next(entry));  // and stays at its end
}

INSTANTIATE_TEST_SUITE_P(
    Trees, SortedTreeWalkTable,
    ::testing::Values(SortedWalkCase{"Flat", {"b.ps", "A.PS", "a.ps", "c.mko", "B.ps"}, "*.ps"},
                      // In path order ('-' < '.' < '/' < letters): a-b/, a.ps, A.PS, a.psd/,
                      // a.psx.ps, a/, aa.ps.
                      SortedWalkCase{"DirectoriesAmongFiles",
                                     {"a/x.ps", "a.ps", "a-b/y.ps", "aa.ps", "A.PS", "a.psd/z.ps",
                                      "a.psx.ps", "b/c/d.ps", "b.ps", "B/e.ps"},
                                     "*.ps"},
                      // Directories whose names differ in case only interleave their files.
                      SortedWalkCase{"DirectoriesEqualButForCase",
                                     {"Sub/a.ps", "Sub/c.ps", "sub/b.ps", "sub/D/e.ps", "SUB/d.ps",
                                      "sub.ps", "suba.ps", "Sub/deep/f.ps", "sub/deep/g.ps"},
                                     "*.ps"},
                      SortedWalkCase{"HiddenLinksAndLoops",
                                     {"sub/b.ps", "sub/deeper/c.PS", ".hidden/d.ps", ".e.ps",
                                      "a.ps", "sub/other.mko", "@sub/loop=..", "@l.ps=sub/b.ps",
                                      "@dir=sub", "@dangling.ps=missing"},
                                     "*.ps"},
                      SortedWalkCase{"EveryName", {"x/1", "X.txt", "y/Z/2.bin", "y.z"}, "*.*"}),
    [](const auto& info) { return std::string(info.param.name); });

// The walk reads a directory only when it comes to it: a file put into a later directory while
// the first files are handed out is found, and nothing is held of what was handed out.
TEST(DirectoryWalk, SortedTreeWalkReadsEachDirectoryWhenItComesToIt) {
  TempDir dir;
  fs::create_directories(dir.File("a"));
  fs::create_directories(dir.File("b"));
  Touch(dir.File("a/1.ps"));
  Touch(dir.File("b/2.ps"));
  platform::SortedTreeWalk walk(dir.Path(), "*.ps");
  std::string entry;
  ASSERT_TRUE(walk.Next(entry));
  EXPECT_EQ(entry, dir.Path() + "/a/1.ps");
  Touch(dir.File("b/0.ps"));
  Touch(dir.File("a/9.ps"));  // a was read already: not found
  EXPECT_EQ(WalkAll(walk),
            (std::vector<std::string>{dir.Path() + "/b/0.ps", dir.Path() + "/b/2.ps"}));
}

TEST(DirectoryWalk, EntryPathJoinsBareNamesOnly) {
  EXPECT_EQ(platform::EntryPath("/cards", "a.ps"), "/cards/a.ps");
  EXPECT_EQ(platform::EntryPath("/cards/", "a.ps"), "/cards/a.ps");
  EXPECT_EQ(platform::EntryPath("/cards", "/other/b.ps"), "/other/b.ps");
  EXPECT_EQ(platform::EntryPath("/cards", "sub/b.ps"), "sub/b.ps");
}

}  // namespace
