// Restoring a whole card onto the virtual card against backing it up, side by side in one run.
//
// Both are mekoru-cli commands run in process on the same virtual card (default link settings):
//   - backup: `mekoru-cli backup OUT --device virtual:CARD`, every frame read over the link and
//     the image written to OUT;
//   - restore: `mekoru-cli restore IN --yes --device virtual:CARD`, every frame written over the
//     link, each accepted frame put into the card's image file and synced before the card
//     answers.
// The rounds alternate the two; the figure is the ratio of the medians, restore / backup (goal:
// at most 2), with the spread (lowest and highest) of each side.
//
//   restore_bench [--rounds N]     (default 5)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "card/SampleCard.h"
#include "cli/Cli.h"
#include "platform/BinaryFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "restore_bench: %s\n", text.c_str());
  std::exit(1);
}

// A directory of its own, removed at the end.
class Scratch {
 public:
  Scratch() {
    char name[] = "/tmp/mekoru-restore-bench-XXXXXX";
    if (::mkdtemp(name) == nullptr) Fail("cannot make a temporary directory");
    path_ = name;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

double RunSeconds(const std::vector<std::string>& args, const cli::Environment& env) {
  std::ostringstream out, err;
  const auto start = Clock::now();
  const int status = cli::RunCli(args, out, err, env);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != cli::kExitOk) Fail(args[0] + " failed:\n" + err.str());
  return seconds;
}

struct Spread {
  double median, low, high;
};

Spread Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      Fail("usage: restore_bench [--rounds N]");
  }

  Scratch dir;
  const std::string cardPath = dir.File("card.mcr");
  const std::string imagePath = dir.File("image.mcr");
  const card::CardImage sample = card::MakeSampleCard();
  platform::WriteFileAtomically(cardPath, std::span<const std::uint8_t>(sample.data(), sample.size()));
  platform::WriteFileAtomically(imagePath, std::span<const std::uint8_t>(sample.data(), sample.size()));

  cli::Environment env;
  env.settingsPath = dir.File("Mekoru.ini");  // none: the default link settings
  const std::string device = "virtual:" + cardPath;

  std::vector<double> backup, restore;
  for (int r = 0; r < rounds; ++r) {
    backup.push_back(RunSeconds({"backup", dir.File("backup.mcr"), "--device", device, "--quiet"}, env));
    restore.push_back(RunSeconds({"restore", imagePath, "--yes", "--device", device, "--quiet"}, env));
  }
  const Spread b = Of(backup), s = Of(restore);
  std::printf("Whole card over the virtual card, %d rounds (median, lowest-highest):\n", rounds);
  std::printf("  backup   %8.3f s  (%.3f-%.3f)\n", b.median, b.low, b.high);
  std::printf("  restore  %8.3f s  (%.3f-%.3f)\n", s.median, s.low, s.high);
  std::printf("  restore / backup ratio: %.2f (goal <= 2)\n", s.median / b.median);
  return 0;
}
