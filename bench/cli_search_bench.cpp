// mekoru-cli search over a tree of generated card image files (128 KiB each, 14 hits with "*"
// in each) against a plain walk and read of the same tree (walk_read, built with the
// benchmarks: it reads every file whole and writes a line for each). Both run as child
// processes taking turns over at least 7 rounds, their output read through a pipe; for each:
// processor time (user and system), wall time, peak resident memory, and the time from its
// first read of a card image file (inotify on the tree's first directory) to its first line.
// Printed: medians with the lowest and highest round; each ratio is taken within one round.
//
//   cli_search_bench [--files N] [--rounds R] [--warm-only] [--tree DIR]
//
// --tree DIR writes the files into DIR and keeps them there for the next run with the same
// number of files (search_bench takes the same trees).
//
// Warm: every round starts with one read of the tree's files. Cold, measured as well when the
// program runs as root: the page cache is dropped before each side of each round. Goals: the
// search's processor time at most 1.3 times the walk and read's (1.5 with --fold); its first hit at
// most 10 ms after its first file was read; its peak memory flat whatever the number of files
// (compare the runs).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "SearchBenchSupport.h"
#include "support/TempDir.h"

namespace {

struct Side {
  Side(const char* l, std::vector<std::string> a) : label(l), argv(std::move(a)) {}
  const char* label;
  std::vector<std::string> argv;
  std::vector<double> wall, cpu, user, peak, first, cpuRatio;
  std::size_t lines = 0;
  std::string firstLines;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::IntOption(argc, argv, "--files", 1000);
  const int rounds = std::max(bench::kMinRounds, bench::IntOption(argc, argv, "--rounds", 0));
  const bool cold = !bench::Flag(argc, argv, "--warm-only") && bench::CanDropCaches();
  constexpr double kGoal = 1.3;
  constexpr double kFoldGoal = 1.5;     // with --fold
  constexpr double kFirstHitGoal = 10;  // ms

  testsupport::TempDir temp;
  // --tree DIR: the files are written there (unless its last one is there already) and kept.
  const char* tree = bench::StringOption(argc, argv, "--tree");
  const std::string root = tree != nullptr ? std::string(tree) : temp.Path() + "/cards";
  if (!bench::fs::exists(bench::TreePath(root, files - 1))) {
    const int distinct = bench::DistinctFiles(files);
    std::printf("writing %d card image files (%d distinct, %.1f MB) in %s\n", files, distinct,
                distinct * 131072.0 / 1e6, root.c_str());
    std::fflush(stdout);
    bench::MakeTree(root, files);
  }
  // The first directory of the walk holds the first file read.
  const std::string firstDir = root + "/d0";

  for (const bool dropping : {false, true}) {
    const char* mode = dropping ? "cold" : "warm";
    if (dropping && !cold) {
      std::printf("cold %d files: not measured (%s)\n", files,
                  bench::Flag(argc, argv, "--warm-only")
                      ? "--warm-only"
                      : "needs root to drop the page cache: run as root for the cold figures");
      break;
    }
    std::vector<Side> sides = {
        {"plain walk and read", {MEKORU_WALK_READ, root}},
        {"mekoru-cli search --recursive", {MEKORU_CLI, "search", root, "*", "--recursive"}},
        {"mekoru-cli search --json-lines",
         {MEKORU_CLI, "search", root, "*", "--recursive", "--json-lines"}},
        {"mekoru-cli search --json", {MEKORU_CLI, "search", root, "*", "--recursive", "--json"}},
        {"mekoru-cli search --fold", {MEKORU_CLI, "search", root, "*", "--recursive", "--fold"}},
    };
    const auto run = [&](Side& side) {
      if (dropping) bench::DropCaches();
      const bench::ChildRun r = bench::RunChild(side.argv, firstDir);
      if (r.status != 0) {
        std::fprintf(stderr, "%s exited with status %d\n", side.argv[0].c_str(), r.status);
        std::exit(1);
      }
      side.wall.push_back(r.wall * 1e3);
      side.cpu.push_back(r.Cpu() * 1e3);
      side.user.push_back(r.user * 1e3);
      side.peak.push_back(r.peakMb);
      side.first.push_back((r.firstOutput - r.firstRead) * 1e3);
      side.lines = r.lines;
      side.firstLines = r.firstLines;
    };
    for (int round = 0; round < rounds; ++round) {
      if (!dropping) bench::WarmUp(root, files);
      for (const std::size_t i : bench::RoundOrder(round, sides.size())) run(sides[i]);
      for (Side& side : sides) side.cpuRatio.push_back(side.cpu.back() / sides[0].cpu.back());
    }
    std::printf("%s, %d files, %d rounds; median (lowest-highest):\n", mode, files, rounds);
    for (const Side& side : sides) {
      std::printf("  %-31s CPU %s ms (user %s)", side.label,
                  bench::Format(bench::SpreadOf(side.cpu), "%.1f").c_str(),
                  bench::Format(bench::SpreadOf(side.user), "%.1f").c_str());
      if (&side != &sides[0])
        std::printf(" %s x the walk and read's",
                    bench::Format(bench::SpreadOf(side.cpuRatio)).c_str());
      std::printf("\n  %-31s wall %s ms, %zu lines, the first %s ms after the first read", "",
                  bench::Format(bench::SpreadOf(side.wall), "%.1f").c_str(), side.lines,
                  bench::Format(bench::SpreadOf(side.first), "%.2f").c_str());
      std::printf("; peak %s MB\n", bench::Format(bench::SpreadOf(side.peak), "%.1f").c_str());
    }
    std::printf("  first lines of the search:\n%s", sides[1].firstLines.c_str());
    const bench::Spread cpuRatio = bench::SpreadOf(sides[1].cpuRatio);
    const bench::Spread wall = bench::SpreadOf(sides[1].wall);
    const bench::Spread plainWall = bench::SpreadOf(sides[0].wall);
    const bench::Spread first = bench::SpreadOf(sides[1].first);
    const bench::Spread peak = bench::SpreadOf(sides[1].peak);
    std::printf(
        "  %s %d files: CLI search CPU %s x the walk and read's (goal <= %.1f; wall %.1f ms "
        "against %.1f ms): %s\n",
        mode, files, bench::Format(cpuRatio).c_str(), kGoal, wall.median, plainWall.median,
        bench::Verdict(cpuRatio.median <= kGoal));
    const bench::Spread foldRatio = bench::SpreadOf(sides[4].cpuRatio);
    std::printf(
        "  %s %d files: CLI search --fold CPU %s x the walk and read's (goal <= %.1f): %s\n", mode,
        files, bench::Format(foldRatio).c_str(), kFoldGoal,
        bench::Verdict(foldRatio.median <= kFoldGoal));
    std::printf("  %s %d files: CLI first hit %s ms after the first file read (goal <= %.0f): %s\n",
                mode, files, bench::Format(first, "%.2f").c_str(), kFirstHitGoal,
                bench::Verdict(first.median <= kFirstHitGoal));
    std::printf(
        "  %s %d files: CLI peak memory %s MB (goal: flat, the same at every number of files)\n",
        mode, files, bench::Format(peak, "%.1f").c_str());
    std::fflush(stdout);
  }
  return 0;
}
