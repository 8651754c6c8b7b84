// Restoring a whole card onto the virtual card against backing it up, side by side in one run.
//
// All are mekoru-cli commands run in process on the same virtual card (default link settings):
//   - backup: `mekoru-cli backup OUT --device virtual:CARD`, every frame read over the link and
//     the image written to OUT;
//   - restore: `mekoru-cli restore IN --yes --device virtual:CARD`, every frame written over the
//     link, each accepted frame put into the card's image file and synced before the card
//     answers, then read back and compared;
//   - the same restore with --no-verify, without the read-back.
// All without the write history (--no-history: bench/history_bench measures what it costs).
// The rounds take the three in turn; the figures are the ratios of the medians, restore /
// backup, in wall time and in the program's own processor time (user time:
// neither the kernel's work for the synced writes nor the wait for the disk to take each frame),
// with the spread (lowest and highest) of each side; the kernel's processor time beside them.
//
// Beside them, in the same rounds, what the restore's durability costs on this disk: 1024 synced
// 128-byte writes in place (O_DSYNC, as the virtual card writes its frames), and, for
// comparison, the whole-image rewrite per frame the card made before (a temporary file of
// 131072 bytes synced, renamed over the image, the directory synced), timed for 64 frames and
// scaled to 1024. An unverified restore's user time is about a backup's; its wall time is that
// plus the disk's time for the synced frames, so its wall ratio is as far above 1 as the disk's
// sync latency takes it. A verified restore reads every frame back as well: one more backup's
// worth of reading. The goals count instructions, which neither the machine's load nor the
// disk changes: bench/run-all counts them under callgrind (unverified at most 1.1 times a
// backup's, verified at most 2.1 times); the figures here are reported beside them.
//
//   restore_bench [--rounds N]     (default 5)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "card/SampleCard.h"
#include "cli/Cli.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "restore_bench: %s\n", text.c_str());
  std::exit(1);
}

struct Times {
  double wall = 0;
  double user = 0;    // processor time in the program
  double system = 0;  // processor time in the kernel on its behalf
};

Times ProcessTimes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {0, seconds(u.ru_utime), seconds(u.ru_stime)};
}

Times Run(const std::vector<std::string>& args, const cli::Environment& env) {
  std::ostringstream out, err;
  const Times before = ProcessTimes();
  const auto start = Clock::now();
  const int status = cli::RunCli(args, out, err, env);
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const Times after = ProcessTimes();
  if (status != cli::kExitOk) Fail(args[0] + " failed:\n" + err.str());
  return {wall, after.user - before.user, after.system - before.system};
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

  testsupport::TempDir dir;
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

  struct Side {
    const char* name;
    std::vector<std::string> args;
    std::vector<double> wall, user, system;
  };
  Side sides[] = {
      {"backup",
       {"backup", dir.File("backup.mcr"), "--device", device, "--quiet", "--no-history"},
       {},
       {},
       {}},
      {"restore",
       {"restore", imagePath, "--yes", "--device", device, "--quiet", "--no-history"},
       {},
       {},
       {}},
      {"restore --no-verify",
       {"restore", imagePath, "--yes", "--device", device, "--quiet", "--no-verify",
        "--no-history"},
       {},
       {},
       {}},
  };
  std::vector<double> synced, rewrites;
  for (int r = 0; r < rounds; ++r) {
    for (Side& side : sides) {
      const Times t = Run(side.args, env);
      side.wall.push_back(t.wall);
      side.user.push_back(t.user);
      side.system.push_back(t.system);
    }
    synced.push_back(SyncedFrameWrites(scratchPath));
    rewrites.push_back(WholeImageRewrites(scratchPath, sample));
  }
  const Spread bw = Of(sides[0].wall), bu = Of(sides[0].user);
  std::printf("Whole card over the virtual card, %d rounds (median, lowest-highest):\n", rounds);
  for (const Side& side : sides) {
    const Spread w = Of(side.wall), u = Of(side.user), k = Of(side.system);
    std::printf("  %-20s wall %6.3f s (%.3f-%.3f)  user %6.3f s (%.3f-%.3f)  system %6.3f s\n",
                side.name, w.median, w.low, w.high, u.median, u.low, u.high, k.median);
  }
  for (const Side& side : sides) {
    if (&side == &sides[0]) continue;
    std::printf("  %s / backup: wall %.2f, user %.2f (reported: the goals count instructions)\n",
                side.name, Of(side.wall).median / bw.median, Of(side.user).median / bu.median);
  }
  const Spread w = Of(synced), o = Of(rewrites);
  const Spread unverified = Of(sides[2].wall);
  std::printf("What durability costs on this disk, per 1024 frames:\n");
  std::printf("  synced frame writes in place  %8.3f s  (%.3f-%.3f)\n", w.median, w.low, w.high);
  std::printf("  whole-image rewrites (before) %8.3f s  (%.3f-%.3f)\n", o.median, o.low, o.high);
  std::printf(
      "  synced writes / backup: %.2f; (restore --no-verify - backup) / synced writes: %.2f\n",
      w.median / bw.median, (unverified.median - bw.median) / w.median);
  return 0;
}
