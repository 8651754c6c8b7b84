// The save-file search over a tree of generated card image files (128 KiB each, 14 hits with
// "*" in each): "Search SubDirectry" and "Search Start" with "*" on the search page, and the
// same search without the page (view::CollectMatchingFiles and view::SearchFiles), each against
// reading the same files once. Each measurement runs in a process of its own, so that its CPU
// time (every thread, user and system) and its peak resident memory are its own; the
// measurements take turns over several rounds, and each ratio is taken within one round.
// Printed: medians with the lowest and highest round.
//
//   search_bench [--files N] [--rounds R] [--warm-only] [--tree DIR]
//
// --tree DIR writes the files into DIR and keeps them there for the next run with the same
// number of files (a tree of another number needs a directory of its own).
//
// Warm: the files are in the page cache (read once before the first round). Cold, measured as
// well when the program runs as root: the page cache is dropped before every measurement.
// Goals for the page: at most 1.3 times the plain read up to 10,000 files, 1.5 times and
// 120 MB peak above.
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
#include "pages/MainPages.h"
#include "platform/AppPaths.h"
#include "support/TempDir.h"
#include "view/SaveSearch.h"
#include "window/FileSystemControls.h"
#include "window/SearchPage.h"
#include "window/SearchResultList.h"
#include "window/Tmko_m.h"

namespace {

namespace fs = std::filesystem;

// The paths bench::MakeTree writes below root.
std::vector<std::string> TreePaths(const std::string& root, int files) {
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i)
    paths.push_back(root + "/d" + std::to_string(i / bench::kFilesPerDirectory) + "/card" +
                    std::to_string(i) + ".ps");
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

// One measurement, in this process (started by the benchmark for it): prints its wall time,
// CPU time, what it found and one more figure of its own. Before it, the same work over the
// first directory of the tree alone, untimed, so that what a process does only once (loading
// fonts, the first layout and paint of the page) is not counted; with cold, the page cache is
// dropped after that.
int RunSide(const std::string& side, const std::string& root, int files, const std::string& program,
            bool cold, int argc, char** argv) {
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
      const std::vector<std::string> paths = TreePaths(dir, count);
      extra = static_cast<double>(ReadAll(paths));
      return paths.size();
    }
    if (side == "core") {
      std::vector<std::string> list;
      view::CollectMatchingFiles(dir + "/", "*", list);
      view::SortFileList(list);
      return view::SearchFiles(list, dir, "*", {});
    }
    // The page: Search SubDirectry, then Search Start with "*" (events let through after each
    // directory entry, the result rows added as they are found).
    page->DirectoryListBox1->SetDirectory(dir);
    QApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    page->Button11Click();
    extra = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    page->Button7Click();
    return static_cast<std::size_t>(page->ListView1->RowCount());
  };
  // The first directory of the tree holds the first files (the plain read takes them by name).
  const int firstFiles = std::min(files, bench::kFilesPerDirectory);
  if (side == "plain") {
    work(root, firstFiles);
  } else {
    work(root + "/d0", firstFiles);
  }
  if (cold) bench::DropCaches();
  // The plain read's list of names is made before the clock starts.
  const std::vector<std::string> paths =
      side == "plain" ? TreePaths(root, files) : std::vector<std::string>{};
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = bench::SelfCpu();
  std::size_t found = 0;
  if (side == "plain") {
    extra = static_cast<double>(ReadAll(paths));
    found = paths.size();
  } else {
    found = work(root, files);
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

  const int rounds = bench::IntOption(argc, argv, "--rounds",
                                      files <= 1000    ? 9
                                      : files <= 10000 ? 5
                                                       : 3);
  const bool cold = !bench::Flag(argc, argv, "--warm-only") && bench::CanDropCaches();
  const double goal = files <= 10000 ? 1.3 : 1.5;
  const double peakGoal = 120;

  testsupport::TempDir temp;
  // --tree DIR: the files are written there (unless its last one is there already) and kept.
  const char* tree = bench::StringOption(argc, argv, "--tree");
  const std::string root = tree != nullptr ? std::string(tree) : temp.Path() + "/cards";
  if (!fs::exists(TreePaths(root, files).back())) {
    std::printf("writing %d card image files, %.1f MB, in %s\n", files, files * 131072.0 / 1e6,
                root.c_str());
    std::fflush(stdout);
    bench::MakeTree(root, files);
  }
  const std::string program = temp.Path() + "/program";
  fs::create_directories(program);
  std::ofstream(program + "/Mekoru.ini") << "[Zelvio Version]\nVer=1.1\n";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  for (const bool dropping : {false, true}) {
    if (dropping && !cold) {
      std::printf("cold: not measured (%s)\n", bench::Flag(argc, argv, "--warm-only")
                                                   ? "--warm-only"
                                                   : "needs root to drop the page cache");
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
    if (!dropping) {
      // Into the page cache.
      Side warmUp("plain", "");
      run(warmUp);
    }
    for (int round = 0; round < rounds; ++round) {
      for (Side& side : sides) run(side);
      for (Side& side : sides) {
        side.ratio.push_back(side.wall.back() / sides[0].wall.back());
        side.cpuRatio.push_back(side.cpu.back() / sides[0].cpu.back());
      }
    }
    std::printf("%s, %d files, %d rounds; medians (lowest-highest):\n", dropping ? "cold" : "warm",
                files, rounds);
    for (const Side& side : sides) {
      std::printf("  %-32s %s ms", side.label,
                  bench::Format(bench::SpreadOf(side.wall), "%.1f").c_str());
      if (&side != &sides[0])
        std::printf("  %s x plain read", bench::Format(bench::SpreadOf(side.ratio)).c_str());
      std::printf("\n  %-32s CPU %s ms", "",
                  bench::Format(bench::SpreadOf(side.cpu), "%.1f").c_str());
      if (&side != &sides[0])
        std::printf("  %s x plain read's", bench::Format(bench::SpreadOf(side.cpuRatio)).c_str());
      std::printf("  peak %s MB\n", bench::Format(bench::SpreadOf(side.peak), "%.1f").c_str());
    }
    for (double& seconds : sides[2].extra) seconds *= 1e3;
    std::printf(
        "  %-32s %zu hits without the page, %zu rows on the page; Search SubDirectry %s ms\n", "",
        sides[1].found, sides[2].found,
        bench::Format(bench::SpreadOf(sides[2].extra), "%.1f").c_str());
    const bench::Spread pageRatio = bench::SpreadOf(sides[2].ratio);
    const bench::Spread pagePeak = bench::SpreadOf(sides[2].peak);
    const bool met = pageRatio.median <= goal && (files <= 10000 || pagePeak.median <= peakGoal);
    std::printf("  %s %d files: page %s x plain read (goal <= %.1f)", dropping ? "cold" : "warm",
                files, bench::Format(pageRatio).c_str(), goal);
    if (files > 10000)
      std::printf(", peak %s MB (goal <= %.0f)", bench::Format(pagePeak, "%.1f").c_str(), peakGoal);
    std::printf(": goal %s\n", met ? "met" : "NOT met");
    std::fflush(stdout);
  }
  return 0;
}
