// What the write history costs, side by side in one run: mekoru-cli commands run in process with
// the history (in a directory of the run's own, emptied before each command) and with
// --no-history, over the virtual card (the history keeps its image file whole) and over the
// MemCARDuino model on a pseudo-terminal, unpaced (the history reads every frame the write
// replaces first, through the reader):
//   - copy: `copy IN card --entry 1 --yes`, a save of three blocks onto a card with two saves
//     (goal: with the history at most 1.5 times without);
//   - restore: `restore IN --yes`, the whole card (goal: with the history at most one backup
//     more than without, a backup being `backup OUT` of the same card).
// Each command starts from the same card (a fresh model for each run over the reader). The
// rounds take the sides in turn (in the other order every second round), the two sides of each
// ratio one after the other; each ratio is taken within its round, and the figures are the
// medians of the rounds with the lowest and highest, in the processor time of the thread that
// runs the command (user and system: the kernel's work for its reads, writes and syncs
// included; not the model's own thread), wall time beside.
//
// The instructions of the program's own thread, which neither the machine's load nor the disk
// changes, are counted by bench/run-all under callgrind: history_bench --count runs each side
// once, each command's instructions dumped on their own, and prints one line per dump (its
// number, the reader, the side).
//
//   history_bench [--rounds N] [--one-processor]   (default 9; --one-processor: see main)
//   valgrind --tool=callgrind --collect-atstart=no history_bench --count
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/TempDir.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>  // its requests do nothing outside callgrind
#define MEKORU_CALLGRIND 1
#endif

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::CardBuilder;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "history_bench: %s\n", text.c_str());
  std::exit(1);
}

double ProcessorSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

struct Spread {
  double median, low, high;
};

Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

double Median(const std::vector<double>& v) { return Of(v).median; }

struct Side {
  std::string name;
  std::vector<std::string> args;  // DEVICE: the card's device
  bool history = false;
  std::vector<double> processor, wall;
  double Processor() const { return Median(processor); }
  double Wall() const { return Median(wall); }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 9;
  bool count = false;
  bool oneProcessor = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--count")
      count = true;
    else if (a == "--one-processor")
      oneProcessor = true;
    else
      Fail("usage: history_bench [--rounds N | --count] [--one-processor]");
  }
#ifndef MEKORU_CALLGRIND
  if (count) Fail("built without valgrind/callgrind.h: nothing to count");
#endif
  if (count) rounds = 1;
  int dumps = 0;
  // --one-processor: every command runs on the processor the run started on, the model's thread
  // beside the command's. The processor time a frame transfer over the pseudo-terminal costs
  // the waiting thread depends on whether the answer comes from its own processor or another:
  // on a loaded machine the same whole-card read took 9 to 40 ms of it where the threads went
  // as the system put them, 19 to 25 ms on one processor while that processor was not wanted by
  // much else (when it is, one processor is no steadier).
  const int processor = oneProcessor ? ::sched_getcpu() : -1;
  if (processor >= 0) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) Fail("cannot keep to one processor");
  }

  testsupport::TempDir dir;
  const std::string history = dir.File("history");
  const std::string ini = "[History]\nDir=" + history + "\n";
  CardBuilder::WriteFile(dir.File("Mekoru.ini"), std::vector<std::uint8_t>(ini.begin(), ini.end()));
  cli::Environment env;
  env.settingsPath = dir.File("Mekoru.ini");

  CardBuilder onCard;
  onCard.AddSave({.entries = {1}, .title = "ON THE CARD", .iconFrames = 2, .dataSeed = 2});
  onCard.AddSave({.entries = {3, 4}, .title = "TWO ON THE CARD", .iconFrames = 1, .dataSeed = 4});
  CardBuilder inFile;
  inFile.AddSave({.entries = {1, 2, 5}, .title = "FROM THE FILE", .iconFrames = 3, .dataSeed = 6});
  const std::string cardPath = dir.File("card.mcr");
  const std::string in = dir.File("in.mcr");
  inFile.WriteRaw(in);

  struct Reader {
    const char* name;
    bool model;
    std::vector<Side> sides;
  };
  const auto sidesFor = [&] {
    // In this order (and the other way round every second round), so that the two sides of
    // each ratio run one after the other, and the backup beside the restore with the history.
    std::vector<Side> s;
    const std::vector<std::string> copy = {"copy", in, "card", "--entry", "1", "--yes"};
    const std::vector<std::string> restore = {"restore", in, "--yes"};
    const auto without = [](std::vector<std::string> args) {
      args.emplace_back("--no-history");
      return args;
    };
    s.push_back({"copy", without(copy), false, {}, {}});
    s.push_back({"copy with history", copy, true, {}, {}});
    s.push_back({"restore", without(restore), false, {}, {}});
    s.push_back({"restore with history", restore, true, {}, {}});
    s.push_back({"backup", {"backup", dir.File("backup.mcr"), "--no-history"}, false, {}, {}});
    return s;
  };
  std::vector<Reader> readers = {{"the virtual card", false, sidesFor()},
                                 {"the MemCARDuino model", true, sidesFor()}};

  for (int r = 0; r < rounds; ++r) {
    for (Reader& reader : readers) {
      std::vector<Side*> order;
      for (Side& side : reader.sides) order.push_back(&side);
      if (r % 2 == 1) std::reverse(order.begin(), order.end());
      for (Side* taken : order) {
        Side& side = *taken;
        onCard.WriteRaw(cardPath);
        std::filesystem::remove_all(history);
        std::unique_ptr<testsupport::SerialReaderModel> model;
        std::string device = "virtual:" + cardPath;
        if (reader.model) {
          model = std::make_unique<testsupport::SerialReaderModel>(
              testsupport::SerialReaderModel::Kind::Memcarduino, cardPath);
          device = model->Device();
        }
        std::vector<std::string> args = side.args;
        args.insert(args.end(), {"--device", device, "--quiet"});
        std::ostringstream out, err;
        const double before = ProcessorSeconds();
        const auto start = Clock::now();
#ifdef MEKORU_CALLGRIND
        if (count) {
          CALLGRIND_ZERO_STATS;
          CALLGRIND_START_INSTRUMENTATION;
          CALLGRIND_TOGGLE_COLLECT;
        }
#endif
        const int status = cli::RunCli(args, out, err, env);
#ifdef MEKORU_CALLGRIND
        if (count) {
          CALLGRIND_TOGGLE_COLLECT;
          CALLGRIND_DUMP_STATS;
          std::printf("%d %s: %s\n", ++dumps, reader.name, side.name.c_str());
        }
#endif
        side.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        side.processor.push_back(ProcessorSeconds() - before);
        if (status != cli::kExitOk) Fail(side.name + " failed:\n" + err.str());
        const bool recorded =
            std::filesystem::exists(history) && !std::filesystem::is_empty(history);
        if (side.history != recorded)
          Fail(side.name + (side.history ? " recorded nothing" : " recorded an entry"));
      }
    }
  }

  if (count) return 0;
  std::printf(
      "mekoru-cli with the write history and with --no-history, %d rounds (medians), %s:\n", rounds,
      processor >= 0 ? ("on processor " + std::to_string(processor)).c_str() : "on any processor");
  for (const Reader& reader : readers) {
    std::printf("Over %s:\n", reader.name);
    for (const Side& side : reader.sides)
      std::printf("  %-22s processor %7.4f s  wall %7.4f s\n", side.name.c_str(), side.Processor(),
                  side.Wall());
    const auto find = [&](const std::string& name) -> const Side& {
      for (const Side& s : reader.sides)
        if (s.name == name) return s;
      Fail("no side " + name);
    };
    const Side& copy = find("copy");
    const Side& copyH = find("copy with history");
    const Side& restore = find("restore");
    const Side& restoreH = find("restore with history");
    const Side& backup = find("backup");
    // Each ratio within its round.
    std::vector<double> copyRatios, copyWall, backups, backupsWall;
    for (std::size_t i = 0; i < copy.processor.size(); ++i) {
      copyRatios.push_back(copyH.processor[i] / copy.processor[i]);
      copyWall.push_back(copyH.wall[i] / copy.wall[i]);
      backups.push_back((restoreH.processor[i] - restore.processor[i]) / backup.processor[i]);
      backupsWall.push_back((restoreH.wall[i] - restore.wall[i]) / backup.wall[i]);
    }
    const Spread c = Of(copyRatios), b = Of(backups);
    std::printf(
        "  ratio copy with history / without: processor %.2f (%.2f-%.2f), wall %.2f (goal <= 1.5: "
        "%s)\n",
        c.median, c.low, c.high, Median(copyWall), c.median <= 1.5 ? "goal met" : "goal NOT met");
    std::printf(
        "  ratio restore with history = restore without + %.2f backups (processor, %.2f-%.2f; "
        "wall %.2f) (goal <= 1: %s)\n",
        b.median, b.low, b.high, Median(backupsWall),
        b.median <= 1.0 ? "goal met" : "goal NOT met");
  }
  return 0;
}
