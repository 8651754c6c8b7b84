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
// Beside them, in the same rounds, what the restore's durability costs on this disk: 1024 synced
// 128-byte writes in place (O_DSYNC, as the virtual card writes its frames), and, for
// comparison, the whole-image rewrite per frame the card made before (a temporary file of
// 131072 bytes synced, renamed over the image, the directory synced), timed for 64 frames and
// scaled to 1024. Restore minus backup is close to the first: the rest of a restore costs what a
// backup does, and the ratio is as far above 1 as the disk's sync latency takes it.
//
//   restore_bench [--rounds N]     (default 5)
#include <fcntl.h>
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

// 1024 synced 128-byte writes in place into a whole image file.
double SyncedFrameWrites(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_DSYNC | O_CLOEXEC);
  if (fd < 0) Fail("cannot open " + path);
  std::vector<std::uint8_t> frame(card::kFrameSize, 0x5A);
  const auto start = Clock::now();
  for (int i = 0; i < card::kCardSize / card::kFrameSize; ++i)
    if (::pwrite(fd, frame.data(), frame.size(), static_cast<off_t>(i) * card::kFrameSize) !=
        static_cast<ssize_t>(frame.size()))
      Fail("cannot write " + path);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return seconds;
}

// The former way, a whole image rewritten and renamed into place per frame: 64 frames, scaled.
double WholeImageRewrites(const std::string& path, const card::CardImage& image) {
  constexpr int kTimed = 64;
  const std::string temp = path + ".new";
  const std::string dir = fs::path(path).parent_path().string();
  const auto start = Clock::now();
  for (int i = 0; i < kTimed; ++i) {
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size()) ||
        ::fsync(fd) != 0)
      Fail("cannot write " + temp);
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) Fail("cannot rename " + temp);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count() *
         (card::kCardSize / card::kFrameSize) / kTimed;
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
  platform::WriteFileAtomically(cardPath,
                                std::span<const std::uint8_t>(sample.data(), sample.size()));
  platform::WriteFileAtomically(imagePath,
                                std::span<const std::uint8_t>(sample.data(), sample.size()));

  cli::Environment env;
  env.settingsPath = dir.File("Mekoru.ini");  // none: the default link settings
  const std::string device = "virtual:" + cardPath;

  const std::string scratchPath = dir.File("scratch.mcr");
  platform::WriteFileAtomically(scratchPath,
                                std::span<const std::uint8_t>(sample.data(), sample.size()));

  std::vector<double> backup, restore, synced, rewrites;
  for (int r = 0; r < rounds; ++r) {
    backup.push_back(
        RunSeconds({"backup", dir.File("backup.mcr"), "--device", device, "--quiet"}, env));
    restore.push_back(
        RunSeconds({"restore", imagePath, "--yes", "--device", device, "--quiet"}, env));
    synced.push_back(SyncedFrameWrites(scratchPath));
    rewrites.push_back(WholeImageRewrites(scratchPath, sample));
  }
  const Spread b = Of(backup), s = Of(restore), w = Of(synced), o = Of(rewrites);
  std::printf("Whole card over the virtual card, %d rounds (median, lowest-highest):\n", rounds);
  std::printf("  backup   %8.3f s  (%.3f-%.3f)\n", b.median, b.low, b.high);
  std::printf("  restore  %8.3f s  (%.3f-%.3f)\n", s.median, s.low, s.high);
  std::printf("  restore / backup ratio: %.2f (goal <= 2)\n", s.median / b.median);
  std::printf("What durability costs on this disk, per 1024 frames:\n");
  std::printf("  synced frame writes in place  %8.3f s  (%.3f-%.3f)\n", w.median, w.low, w.high);
  std::printf("  whole-image rewrites (before) %8.3f s  (%.3f-%.3f)\n", o.median, o.low, o.high);
  std::printf("  (restore - backup) / synced writes: %.2f\n", (s.median - b.median) / w.median);
  return 0;
}
