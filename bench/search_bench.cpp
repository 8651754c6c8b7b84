// The save-file search over a tree of 1,000 card image files (131 MB): "Search SubDirectry" and
// "Search Start" with "*" on the search page, and the same search without the page
// (view::CollectMatchingFiles and view::SearchFiles), each against reading the same files once
// in the same run. Prints each time and its ratio to the plain read; the goal for the page is
// at most 1.5 times the plain read.
//
//   search_bench [--files N]      (default 1000)
//
// The files are read from the page cache in every measurement: they are read once before the
// first one. The three measurements take turns over several rounds; each figure is the best
// round of its own.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTabBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AppPaths.h"
#include "support/CardBuilder.h"
#include "support/TempDir.h"
#include "view/SaveSearch.h"
#include "window/FileSystemControls.h"
#include "window/SearchPage.h"
#include "window/SearchResultList.h"
#include "window/Tmko_m.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CardBuilder;

constexpr int kFilesPerDirectory = 100;
constexpr int kRounds = 10;
// SEARCH_BENCH_PROFILE=core|page repeats that measurement alone many times (for a profiler).
const char* const kProfile = std::getenv("SEARCH_BENCH_PROFILE");

// A full card: six saves over the 15 blocks, one of them with its continuation below its first
// block, so "*" finds 14 rows in each file.
CardBuilder FullCard(int n) {
  CardBuilder b;
  const std::string tag = " " + std::to_string(n);
  b.AddSave({.entries = {1}, .title = "ONE BLOCK" + tag});
  b.AddSave({.entries = {2, 3}, .title = "\x83\x8a\x83\x62\x83\x61" + tag});
  b.AddSave({.entries = {4, 5, 6}, .title = "THREE BLOCKS" + tag, .iconFrames = 3});
  b.AddSave({.entries = {9, 7}, .title = "LINK BELOW" + tag});
  b.AddSave({.entries = {8}, .title = "\x82\xa0\x82\xa2\x82\xa4" + tag});
  b.AddSave({.entries = {10, 11, 12, 13, 14, 15}, .title = "SIX BLOCKS" + tag, .iconFrames = 2});
  return b;
}

// Writes files card images into directories of kFilesPerDirectory below root.
std::vector<std::string> MakeTree(const std::string& root, int files) {
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    const std::string dir = root + "/d" + std::to_string(i / kFilesPerDirectory);
    fs::create_directories(dir);
    const std::string path = dir + "/card" + std::to_string(i) + ".ps";
    FullCard(i).WriteRaw(path);
    paths.push_back(path);
  }
  return paths;
}

// Reads every file once, whole; answers a sum of the bytes so that nothing is left out.
std::uint64_t ReadAll(const std::vector<std::string>& paths) {
  std::vector<unsigned char> buffer(131072);
  std::uint64_t sum = 0;
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    sum += buffer[done / 2] + done;
  }
  return sum;
}

// Measurements taken in turns, one round of each after the other, so that all of them meet the
// same state of the machine; each answers its best round.
class Rounds {
 public:
  // Adds a measurement; answers its index for Best.
  std::size_t Add(const char* name, std::function<void()> work) {
    const bool skipped = kProfile != nullptr && std::strcmp(kProfile, name) != 0;
    works_.push_back({std::move(work), skipped, 1e30});
    return works_.size() - 1;
  }
  void Run() {
    for (int round = 0; round < (kProfile != nullptr ? 100 : kRounds); ++round) {
      for (Work& w : works_) {
        if (w.skipped) continue;
        const auto start = std::chrono::steady_clock::now();
        w.work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        w.best = std::min(w.best, took.count());
      }
    }
  }
  double Best(std::size_t index) const { return works_[index].skipped ? 1.0 : works_[index].best; }

 private:
  struct Work {
    std::function<void()> work;
    bool skipped;
    double best;
  };
  std::vector<Work> works_;
};

}  // namespace

int main(int argc, char** argv) {
  int files = 1000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--files") == 0) files = std::max(1, std::atoi(argv[i + 1]));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  testsupport::TempDir temp;
  const std::string root = temp.Path() + "/cards";
  const std::vector<std::string> paths = MakeTree(root, files);
  const std::string program = temp.Path() + "/program";
  fs::create_directories(program);
  std::ofstream(program + "/Mekoru.ini") << "[Zelvio Version]\nVer=1.1\n";
  std::printf("%d card image files, %.1f MB, in %s\n", files, files * 131072.0 / 1e6, root.c_str());

  std::uint64_t sink = ReadAll(paths);  // into the page cache
  Rounds rounds;
  const std::size_t plainRead = rounds.Add("plain", [&] { sink += ReadAll(paths); });

  // Without the page: the tree walk and the search over its list.
  std::size_t coreHits = 0;
  const std::size_t withoutPage = rounds.Add("core", [&] {
    std::vector<std::string> list;
    view::CollectMatchingFiles(root + "/", "*", list);
    view::SortFileList(list);
    coreHits = view::SearchFiles(list, root, "*", {});
  });

  // The page: Search SubDirectry, then Search Start with "*" (events let through after each
  // directory entry, the result rows added as they are found).
  gui::Tmko_m window(gui::StartOptions{platform::PathEnvironment{program, temp.Path(), temp.Path(), temp.Path()}, {}});
  window.show();
  window.TabSet1->setCurrentIndex(2);
  gui::SearchPage* page = &window.FileSeach();
  page->DirectoryListBox1->SetDirectory(root);
  page->Edit1->setText("*");
  page->Edit2->setText("*");
  int pageRows = 0;
  std::size_t listed = 0;
  double subdirectory = 1e30;
  const std::size_t searchPage = rounds.Add("page", [&] {
    const auto start = std::chrono::steady_clock::now();
    page->Button11Click();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    subdirectory = std::min(subdirectory, took.count());
    page->Button7Click();
    listed = page->FileListBox1->Entries().size();
    pageRows = page->ListView1->RowCount();
  });

  rounds.Run();
  const double plain = rounds.Best(plainRead);
  const double core = rounds.Best(withoutPage);
  const double onPage = rounds.Best(searchPage);

  std::printf("plain read of every file once   %8.1f ms\n", plain * 1e3);
  std::printf("search without the page         %8.1f ms  %5.2f x plain read  (%zu hits)\n", core * 1e3,
              core / plain, coreHits);
  std::printf("search page (SubDirectry+Start) %8.1f ms  %5.2f x plain read  (%zu files, %d rows)\n",
              onPage * 1e3, onPage / plain, listed, pageRows);
  std::printf("  of which Search SubDirectry     %8.1f ms (best round)\n", subdirectory * 1e3);
  std::printf("goal: at most 1.50 x plain read for the page: %s\n", onPage / plain <= 1.5 ? "met" : "NOT met");
  if (sink == 0) std::printf("(nothing read)\n");
  return 0;
}
