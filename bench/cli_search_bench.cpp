// mekoru-cli search over a tree of generated card image files (128 KiB each, 14 hits with "*"
// in each) against a plain walk and read of the same tree (walk_read, built with the
// benchmarks: it reads every file whole and writes a line for each). Both run as child
// processes taking turns over several rounds; for each: wall time, CPU time (user and system),
// peak resident memory, and when its first line arrived. Printed: medians with the lowest and
// highest round; each ratio is taken within one round.
//
//   cli_search_bench [--files N] [--rounds R] [--warm-only] [--tree DIR]
//
// --tree DIR writes the files into DIR and keeps them there for the next run with the same
// number of files (search_bench takes the same trees).
//
// Warm: the files are in the page cache. Cold, measured as well when the program runs as root:
// the page cache is dropped before every run. Goals: the search's CPU time at most 1.5 times
// the walk and read's; its first hit printed as soon as its file is judged (long before the
// search ends); its peak memory flat whatever the number of files (compare the runs).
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
  std::vector<double> wall, cpu, user, peak, first, cpuRatio, firstShare;
  std::size_t lines = 0;
  std::string firstLines;
};

}  // namespace

int main(int argc, char** argv) {
  const int files = bench::IntOption(argc, argv, "--files", 1000);
  const int rounds = bench::IntOption(argc, argv, "--rounds",
                                      files <= 1000    ? 9
                                      : files <= 10000 ? 5
                                                       : 3);
  const bool cold = !bench::Flag(argc, argv, "--warm-only") && bench::CanDropCaches();

  testsupport::TempDir temp;
  // --tree DIR: the files are written there (unless its last one is there already) and kept.
  const char* tree = bench::StringOption(argc, argv, "--tree");
  const std::string root = tree != nullptr ? std::string(tree) : temp.Path() + "/cards";
  const int last = files - 1;
  if (!bench::fs::exists(root + "/d" + std::to_string(last / bench::kFilesPerDirectory) + "/card" +
                         std::to_string(last) + ".ps")) {
    std::printf("writing %d card image files, %.1f MB, in %s\n", files, files * 131072.0 / 1e6,
                root.c_str());
    std::fflush(stdout);
    bench::MakeTree(root, files);
  }

  for (const bool dropping : {false, true}) {
    if (dropping && !cold) {
      std::printf("cold: not measured (%s)\n", bench::Flag(argc, argv, "--warm-only")
                                                   ? "--warm-only"
                                                   : "needs root to drop the page cache");
      break;
    }
    std::vector<Side> sides = {
        {"plain walk and read", {MEKORU_WALK_READ, root}},
        {"mekoru-cli search --recursive", {MEKORU_CLI, "search", root, "*", "--recursive"}},
        {"mekoru-cli search --json-lines",
         {MEKORU_CLI, "search", root, "*", "--recursive", "--json-lines"}},
        {"mekoru-cli search --json", {MEKORU_CLI, "search", root, "*", "--recursive", "--json"}},
    };
    const auto run = [&](Side& side) {
      if (dropping) bench::DropCaches();
      const bench::ChildRun r = bench::RunChild(side.argv);
      if (r.status != 0) {
        std::fprintf(stderr, "%s exited with status %d\n", side.argv[0].c_str(), r.status);
        std::exit(1);
      }
      side.wall.push_back(r.wall * 1e3);
      side.cpu.push_back(r.Cpu() * 1e3);
      side.user.push_back(r.user * 1e3);
      side.peak.push_back(r.peakMb);
      side.first.push_back(r.firstOutput * 1e3);
      side.firstShare.push_back(r.firstOutput / r.wall);
      side.lines = r.lines;
      side.firstLines = r.firstLines;
    };
    if (!dropping) {
      Side warmUp = sides[0];  // into the page cache
      run(warmUp);
    }
    for (int round = 0; round < rounds; ++round) {
      for (Side& side : sides) run(side);
      for (Side& side : sides) side.cpuRatio.push_back(side.cpu.back() / sides[0].cpu.back());
    }
    std::printf("%s, %d files, %d rounds; medians (lowest-highest):\n", dropping ? "cold" : "warm",
                files, rounds);
    for (const Side& side : sides) {
      std::printf("  %-31s %s ms, %zu lines, the first after %s ms\n", side.label,
                  bench::Format(bench::SpreadOf(side.wall), "%.1f").c_str(), side.lines,
                  bench::Format(bench::SpreadOf(side.first), "%.1f").c_str());
      std::printf("  %-31s CPU %s ms (user %s)", "",
                  bench::Format(bench::SpreadOf(side.cpu), "%.1f").c_str(),
                  bench::Format(bench::SpreadOf(side.user), "%.1f").c_str());
      if (&side != &sides[0])
        std::printf(" %s x the walk and read's",
                    bench::Format(bench::SpreadOf(side.cpuRatio)).c_str());
      std::printf("; peak %s MB\n", bench::Format(bench::SpreadOf(side.peak), "%.1f").c_str());
    }
    std::printf("  first lines of the search:\n%s", sides[1].firstLines.c_str());
    const bench::Spread cpuRatio = bench::SpreadOf(sides[1].cpuRatio);
    const bench::Spread share = bench::SpreadOf(sides[1].firstShare);
    const bench::Spread peak = bench::SpreadOf(sides[1].peak);
    const char* mode = dropping ? "cold" : "warm";
    std::printf("  %s %d files: CLI search CPU %s x the walk and read's (goal <= 1.5): goal %s\n",
                mode, files, bench::Format(cpuRatio).c_str(),
                cpuRatio.median <= 1.5 ? "met" : "NOT met");
    std::printf(
        "  %s %d files: CLI first hit after %s of the run (goal: as soon as judged, <= 0.10): goal %s\n",
        mode, files, bench::Format(share, "%.3f").c_str(),
        share.median <= 0.10 ? "met" : "NOT met");
    std::printf(
        "  %s %d files: CLI peak memory %s MB (goal: flat, the same at every number of files)\n",
        mode, files, bench::Format(peak, "%.1f").c_str());
    std::fflush(stdout);
  }
  return 0;
}
