// The save-file search over a tree of generated card image files (128 KiB each, 14 hits with
// "*" in each): "Search SubDirectry" and "Search Start" with "*" on the search page, and the
// same search without the page (platform::CollectMatchingFiles and core::SearchFiles), each against
// reading the same files once. Each measurement runs in a process of its own, so that its
// processor time (every thread, user and system) and its peak resident memory are its own; the
// measurements take turns over at least 7 rounds, and each ratio is taken within one round.
// Printed: medians with the lowest and highest round.
//
//   search_bench [--files N] [--rounds R] [--warm-only] [--tree DIR [--write-only]]
//
// --tree DIR writes the files into DIR and keeps them there for the next run with the same
// number of files (a tree of another number needs a directory of its own). Up to 10,000 files
// the tree's files are distinct; above, hard links to 100 distinct ones.
//
// Warm: every round starts with one read of the tree's files, after which each side finds them
// in the page cache. Cold, measured as well when the program runs as root: the page cache is
// dropped before each side of each round. Goals for the page, in processor time: at most 1.3
// times the plain read's up to 10,000 files, 1.5 times above, and a peak of 120 MB above.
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
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SearchBenchSupport.h"
#include "core/SaveSearch.h"
#include "pages/MainPages.h"
#include "platform/AppPaths.h"
#include "platform/DirectoryWalk.h"
#include "support/TempDir.h"
#include "window/FileSystemControls.h"
#include "window/SearchPage.h"
#include "window/SearchResultList.h"
#include "window/Tmko_m.h"

namespace {

namespace fs = std::filesystem;

// One measurement, in this process (started by the benchmark for it): prints its wall time,
// CPU time, what it found and one more figure of its own. Before it, the same work over the
// first directory of the tree alone, untimed, so that what a process does only once (loading
// fonts, the first layout and paint of the page) is not counted; then the page's directory is
// chosen and shown, and with cold, the page cache is dropped after that.
int RunSide(const std::string& side, const std::string& root, int files, const std::string& program,
            bool cold, int argc, char** argv) {
  // The search without the page: as many threads reading ahead as the page's search has.
  const char* readersOption = bench::StringOption(argc, argv, "--readers");
  const unsigned readers = readersOption != nullptr
                               ? static_cast<unsigned>(std::atoi(readersOption))
                               : gui::SearchPage::kReadAheadThreads;
  std::optional<QApplication> app;
  std::optional<gui::Tmko_m> window;
  gui::SearchPage* page = nullptr;
  if (side == "page") {
    app.emplace(argc, argv);
    window.emplace(
        gui::StartOptions{platform::PathEnvironment{program, program, program, program}, {}},
        gui::MakeCardPages);
    window->show();
    window->TabSet1->setCurrentIndex(2);
    page = &window->FileSeach();
    page->Edit1->setText("*");
    page->Edit2->setText("*");
  }
  double extra = 0;
  // The work over the tree at dir (of the given number of files): answers what it found.
  const auto work = [&](const std::string& dir, int count) -> std::size_t {
    if (side == "plain") {
      const std::vector<std::string> paths = bench::TreePaths(dir, count);
      extra = static_cast<double>(bench::ReadAll(paths));
      return paths.size();
    }
    if (side == "core") {
      std::vector<std::string> list;
      platform::CollectMatchingFiles(dir + "/", "*", list);
      platform::SortFileList(list);
      return core::SearchFiles(list, dir, "*", {}, readers);
    }
    // The page: Search SubDirectry, then Search Start with "*" (events let through after each
    // directory entry, the result rows added as they are found), in the directory chosen.
    const auto start = std::chrono::steady_clock::now();
    page->Button11Click();
    extra = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    page->Button7Click();
    return static_cast<std::size_t>(page->ListView1->RowCount());
  };
  // The page's directory is chosen and the window shown with it before the work: choosing a
  // directory, which repaints the window, is not the search.
  const auto choose = [&](const std::string& dir) {
    if (side != "page") return;
    page->DirectoryListBox1->SetDirectory(dir);
    QApplication::processEvents();
  };
  // The first directory of the tree holds the first files (the plain read takes them by name).
  const int firstFiles = std::min(files, bench::kFilesPerDirectory);
  if (side == "plain") {
    work(root, firstFiles);
  } else {
    choose(root + "/d0");
    work(root + "/d0", firstFiles);
  }
  choose(root);
  if (cold) bench::DropCaches();
  // The plain read's list of names is made before the clock starts.
  const std::vector<std::string> paths =
      side == "plain" ? bench::TreePaths(root, files) : std::vector<std::string>{};
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = bench::SelfCpu();
  std::size_t found = 0;
  if (side == "plain") {
    extra = static_cast<double>(bench::ReadAll(paths));
    found = paths.size();
  } else {
    found = work(root, files);
    // The user sees the search end when the page shows its results and is enabled again: that
    // repaint is the search's too.
    QApplication::processEvents();
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %.6f %zu %.6f\n", wall, bench::SelfCpu() - cpuStart, found, extra);
  return 0;
}

struct Side {
  Side(const char* n, const char* l) : name(n), label(l) {}
  const char* name;
  const char* label;
  std::vector<double> wall, cpu, peak, ratio, cpuRatio, extra;
  std::size_t found = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::IntOption(argc, argv, "--files", 1000);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (const char* side = bench::StringOption(argc, argv, "--side"))
    return RunSide(side, bench::StringOption(argc, argv, "--root"), files,
                   bench::StringOption(argc, argv, "--program"), bench::Flag(argc, argv, "--cold"),
                   argc, argv);

  const int rounds = std::max(bench::kMinRounds, bench::IntOption(argc, argv, "--rounds", 0));
  const bool cold = !bench::Flag(argc, argv, "--warm-only") && bench::CanDropCaches();
  const double goal = files <= bench::kMaxDistinct ? 1.3 : 1.5;
  const double peakGoal = 120;

  testsupport::TempDir temp;
  // --tree DIR: the files are written there (unless its last one is there already) and kept.
  const char* tree = bench::StringOption(argc, argv, "--tree");
  const std::string root = tree != nullptr ? std::string(tree) : temp.Path() + "/cards";
  if (!fs::exists(bench::TreePath(root, files - 1))) {
    const int distinct = bench::DistinctFiles(files);
    std::printf("writing %d card image files (%d distinct, %.1f MB) in %s\n", files, distinct,
                distinct * 131072.0 / 1e6, root.c_str());
    std::fflush(stdout);
    bench::MakeTree(root, files);
  }
  if (bench::Flag(argc, argv, "--write-only")) return 0;
  const std::string program = temp.Path() + "/program";
  fs::create_directories(program);
  std::ofstream(program + "/Mekoru.ini") << "[Zelvio Version]\nVer=1.1\n";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  for (const bool dropping : {false, true}) {
    const char* mode = dropping ? "cold" : "warm";
    if (dropping && !cold) {
      std::printf("cold %d files: not measured (%s)\n", files,
                  bench::Flag(argc, argv, "--warm-only")
                      ? "--warm-only"
                      : "needs root to drop the page cache: run as root for the cold figures");
      break;
    }
    std::vector<Side> sides = {{"plain", "plain read of every file once"},
                               {"core", "search without the page"},
                               {"page", "search page (SubDirectry+Start)"}};
    const auto run = [&](Side& side) {
      std::vector<std::string> args = {
          self,        "--side", side.name, "--root", root, "--files", std::to_string(files),
          "--program", program};
      if (dropping) args.push_back("--cold");
      const bench::ChildRun r = bench::RunChild(args);
      double wall = 0, cpu = 0, extra = 0;
      std::size_t found = 0;
      if (r.status != 0 ||
          std::sscanf(r.lastLine.c_str(), "%lf %lf %zu %lf", &wall, &cpu, &found, &extra) != 4) {
        std::fprintf(stderr, "%s: the %s measurement failed (status %d)\n", self.c_str(), side.name,
                     r.status);
        std::exit(1);
      }
      side.wall.push_back(wall * 1e3);
      side.cpu.push_back(cpu * 1e3);
      side.peak.push_back(r.peakMb);
      side.extra.push_back(extra);
      side.found = found;
    };
    for (int round = 0; round < rounds; ++round) {
      // The same files in the page cache for every side of the round (cold: each side drops it).
      if (!dropping) bench::WarmUp(root, files);
      for (const std::size_t i : bench::RoundOrder(round, sides.size())) run(sides[i]);
      for (Side& side : sides) {
        side.ratio.push_back(side.wall.back() / sides[0].wall.back());
        side.cpuRatio.push_back(side.cpu.back() / sides[0].cpu.back());
      }
    }
    std::printf("%s, %d files, %d rounds; median (lowest-highest):\n", mode, files, rounds);
    for (const Side& side : sides) {
      std::printf("  %-32s CPU %s ms", side.label,
                  bench::Format(bench::SpreadOf(side.cpu), "%.1f").c_str());
      if (&side != &sides[0])
        std::printf("  %s x plain read's", bench::Format(bench::SpreadOf(side.cpuRatio)).c_str());
      std::printf("\n  %-32s wall %s ms", "",
                  bench::Format(bench::SpreadOf(side.wall), "%.1f").c_str());
      if (&side != &sides[0])
        std::printf("  %s x plain read's", bench::Format(bench::SpreadOf(side.ratio)).c_str());
      std::printf("  peak %s MB\n", bench::Format(bench::SpreadOf(side.peak), "%.1f").c_str());
    }
    for (double& seconds : sides[2].extra) seconds *= 1e3;
    std::printf(
        "  %-32s %zu hits without the page, %zu rows on the page; Search SubDirectry %s ms\n", "",
        sides[1].found, sides[2].found,
        bench::Format(bench::SpreadOf(sides[2].extra), "%.1f").c_str());
    const bench::Spread cpuRatio = bench::SpreadOf(sides[2].cpuRatio);
    const bench::Spread wallRatio = bench::SpreadOf(sides[2].ratio);
    const bench::Spread pagePeak = bench::SpreadOf(sides[2].peak);
    const bool large = files > bench::kMaxDistinct;
    const bool met = cpuRatio.median <= goal && (!large || pagePeak.median <= peakGoal);
    std::printf("  %s %d files: page CPU %s x plain read's (goal <= %.1f; wall %s x)", mode, files,
                bench::Format(cpuRatio).c_str(), goal, bench::Format(wallRatio).c_str());
    if (large)
      std::printf(", peak %s MB (goal <= %.0f)", bench::Format(pagePeak, "%.1f").c_str(), peakGoal);
    else
      std::printf(", peak %s MB", bench::Format(pagePeak, "%.1f").c_str());
    std::printf(": %s\n", bench::Verdict(met));
    std::fflush(stdout);
  }
  return 0;
}
