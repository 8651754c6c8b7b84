// The card readers: three figures, each measured side by side in one run.
//   1. Port accesses of a mekoru-cli backup over the parallel-port link (the virtual card
//      counting them) against the window's All Copy of the same card into a file view (goal:
//      at most 0.53). The backup checks the card's header once per block; All Copy before
//      every frame.
//   2. A mekoru-cli backup over the MemCARDuino model at 115200 baud (a pseudo-terminal, every
//      byte paced at its time on the wire) against the wire's own time for the bytes that
//      crossed it (goal: at most 1.1).
//   3. A verified mekoru-cli restore onto the virtual card against one with --no-verify: time
//      and port accesses.
// Options: --skip-serial leaves out figure 2 (it takes about 13 s of wire time).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "card/SampleCard.h"
#include "card/TMko_M_Ac.h"
#include "cli/Cli.h"
#include "core/CardCore.h"
#include "core/JobType.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"
#include "support/ReaderModels.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "readers_bench: %s\n", text.c_str());
  std::exit(1);
}

void WriteImage(const std::string& path, const card::CardImage& image) {
  platform::WriteFileAtomically(path, std::span<const std::uint8_t>(image.data(), image.size()));
}

// Runs mekoru-cli in process; the virtual card it opens is counted in accesses.
int RunCli(const testsupport::TempDir& dir, const std::vector<std::string>& args,
           std::uint64_t* accesses) {
  cli::Environment env;
  env.settingsPath = dir.File("Mekoru.ini");
  vcard::VirtualCard* seen = nullptr;
  std::uint64_t counted = 0;
  if (accesses) {
    env.openPort = [&](const std::string& device,
                       const card::TLinkSettings& s) -> std::unique_ptr<platform::PortIO> {
      auto vc = std::make_unique<vcard::VirtualCard>(
          vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit});
      std::string reason;
      if (!vc->Open(device.substr(std::string("virtual:").size()), reason)) Fail(reason);
      if (seen) counted += seen->Counters().portAccesses;
      seen = vc.get();
      return vc;
    };
  }
  std::ostringstream out, err;
  const int status = cli::RunCli(args, out, err, env);
  if (status != 0) Fail("mekoru-cli " + args[0] + " failed: " + err.str());
  if (accesses) *accesses = counted + (seen ? seen->Counters().portAccesses : 0);
  return status;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void PortAccesses(const testsupport::TempDir& dir) {
  const std::string cardPath = dir.File("card.mcr");
  WriteImage(cardPath, card::MakeSampleCard());

  // The window: the card view holds the card (read before, not counted); All Copy into a file.
  // The view keeps the card in use (its image locked) until it goes, before the backup runs.
  std::uint64_t window = 0;
  {
    core::CardCore cardView;
    cardView.ANtUse = false;
    cardView.SetJobType(core::jtMemCard);
    auto vc = std::make_unique<vcard::VirtualCard>(vcard::Wiring{});
    std::string reason;
    if (!vc->Open(cardPath, reason)) Fail(reason);
    vcard::VirtualCard* counter = vc.get();
    cardView.CardAccessor()->SetPort(std::move(vc));
    if (!cardView.LoadContents()) Fail("the card view could not read the card");
    counter->ResetCounters();
    core::CardCore fileView;
    if (!fileView.CopyAllFrom(cardView)) Fail("All Copy failed");
    window = counter->Counters().portAccesses;
  }

  // mekoru-cli backup: the whole command, opening and reading the card's directory included.
  std::uint64_t cli = 0;
  RunCli(dir, {"backup", dir.File("backup.mcr"), "--device", "virtual:" + cardPath, "--no-history"},
         &cli);

  const double ratio = static_cast<double>(cli) / static_cast<double>(window);
  std::printf("Port accesses, whole card read over the parallel-port link (virtual card):\n");
  std::printf("  window All Copy (card to file): %llu\n", static_cast<unsigned long long>(window));
  std::printf("  mekoru-cli backup:              %llu\n", static_cast<unsigned long long>(cli));
  std::printf("  ratio backup / All Copy: %.3f (goal <= 0.53: %s)\n", ratio,
              ratio <= 0.53 ? "goal met" : "goal NOT met");
}

void SerialBackup(const testsupport::TempDir& dir) {
  constexpr unsigned kBaud = 115200;
  const std::string cardPath = dir.File("serial.mcr");
  WriteImage(cardPath, card::MakeSampleCard());
  testsupport::SerialReaderModel model(testsupport::SerialReaderModel::Kind::Memcarduino, cardPath,
                                       kBaud);
  const Clock::time_point start = Clock::now();
  RunCli(dir,
         {"backup", dir.File("serial-backup.mcr"), "--device", model.Device() + "@115200",
          "--no-history"},
         nullptr);
  const double took = Seconds(Clock::now() - start);
  const std::uint64_t bytes = model.BytesIn() + model.BytesOut();
  const double wire = static_cast<double>(bytes) * 10.0 / kBaud;
  const double ratio = took / wire;
  std::printf("mekoru-cli backup over the MemCARDuino model at %u baud:\n", kBaud);
  std::printf("  bytes on the wire: %llu (to the reader %llu, from it %llu)\n",
              static_cast<unsigned long long>(bytes),
              static_cast<unsigned long long>(model.BytesIn()),
              static_cast<unsigned long long>(model.BytesOut()));
  std::printf("  backup %.2f s, the wire's own time %.2f s\n", took, wire);
  std::printf("  ratio backup / wire: %.3f (goal <= 1.1: %s)\n", ratio,
              ratio <= 1.1 ? "goal met" : "goal NOT met");
}

void VerifiedRestore(const testsupport::TempDir& dir) {
  const std::string cardPath = dir.File("restore.mcr");
  const std::string in = dir.File("in.mcr");
  WriteImage(in, card::MakeSampleCard());
  struct Run {
    double seconds;
    std::uint64_t accesses;
  };
  const auto restore = [&](bool verify) {
    WriteImage(cardPath, card::MakeSampleCard());
    std::vector<std::string> args = {"restore",     in, "--yes", "--device", "virtual:" + cardPath,
                                     "--no-history"};
    if (!verify) args.push_back("--no-verify");
    Run r{};
    const Clock::time_point start = Clock::now();
    RunCli(dir, args, &r.accesses);
    r.seconds = Seconds(Clock::now() - start);
    return r;
  };
  const Run plain = restore(false);
  const Run verified = restore(true);
  std::printf("mekoru-cli restore onto the virtual card, verified against --no-verify:\n");
  std::printf("  --no-verify: %.2f s, %llu port accesses\n", plain.seconds,
              static_cast<unsigned long long>(plain.accesses));
  std::printf("  verified:    %.2f s, %llu port accesses\n", verified.seconds,
              static_cast<unsigned long long>(verified.accesses));
  std::printf("  ratio verified / unverified: time %.2f, port accesses %.2f\n",
              verified.seconds / plain.seconds,
              static_cast<double>(verified.accesses) / static_cast<double>(plain.accesses));
}

}  // namespace

int main(int argc, char** argv) {
  bool serial = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--skip-serial") {
      serial = false;
    } else {
      std::fprintf(stderr, "usage: readers_bench [--skip-serial]\n");
      return 2;
    }
  }
  testsupport::TempDir dir;
  PortAccesses(dir);
  if (serial) SerialBackup(dir);
  VerifiedRestore(dir);
  return 0;
}
