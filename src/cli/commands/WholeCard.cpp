#include "cli/commands/WholeCard.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "card/TMko_F_Ac.h"
#include "cli/Console.h"
#include "core/WriteHistory.h"
#include "device/SerialForms.h"
#include "device/UniromLink.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace cli {
namespace {

// The progress line of a whole-card transfer, in the frames the bytes make.
card::UniromLink::Progress ProgressOf(CommandRun& run) {
  const auto start = std::chrono::steady_clock::now();
  return [&run, start](std::size_t done, std::size_t total) {
    const int frames = static_cast<int>(done / card::kFrameSize);
    const int blocks = static_cast<int>(total / card::kBlockSize);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    run.console.Progress(
        ProgressText(run.o.command, std::min(frames / card::kFramesPerBlock + 1, blocks), blocks,
                     frames % card::kFramesPerBlock, card::kFramesPerBlock, elapsed.count()));
  };
}

std::unique_ptr<card::UniromLink> Open(CommandRun& run, const std::string& device) {
  std::string reason;
  auto link = card::OpenUniromForm(device, reason);
  if (!link) {
    run.console.Line("Cannot open port device " + device + ": " + reason);
    run.Fail("the memory card on " + device + " could not be read");
  }
  return link;
}

// Reads the whole card; false after saying why. A card whose header frame is damaged is taken
// for a backup (anyHeader), refused otherwise.
bool ReadWhole(CommandRun& run, card::UniromLink& link, std::vector<std::uint8_t>& card,
               bool anyHeader) {
  std::string reason;
  const bool read = link.ReadCard(card, reason, ProgressOf(run));
  run.console.EndProgress();
  if (!read) {
    run.console.Line(reason);
    run.Fail("the memory card on " + link.Device() + " could not be read");
    return false;
  }
  if (card[0] != 'M' || card[1] != 'C') {
    if (anyHeader) {
      WarnOfDamagedHeader(run, link.Device());
      return true;
    }
    run.console.Line("This Card is not formated!!");
    run.Fail("the memory card on " + link.Device() + " could not be read");
    return false;
  }
  return true;
}

}  // namespace

void WarnOfDamagedHeader(CommandRun& run, const std::string& device) {
  run.console.Line("mekoru-cli: " + run.o.command + ": the header frame of the memory card on " +
                   device +
                   " is damaged (it does not begin with \"MC\"; the window: \"This Card is not "
                   "formated!!\"): every frame is backed up as it lies; check card --repair "
                   "mends the header frame");
}

bool IsWholeCardDevice(const std::string& device) {
  return device.starts_with(card::kUniromPrefix);
}

int BackupWholeCard(CommandRun& run, const std::string& device, const std::string& outPath,
                    const card::ImageFormat* layout) {
  const std::unique_ptr<card::UniromLink> link = Open(run, device);
  if (!link) return kExitUnreadable;
  std::vector<std::uint8_t> card;
  if (!ReadWhole(run, *link, card, true)) {
    run.Fail("the card was not read in full; " + outPath + " was not written");
    return kExitUnreadable;
  }
  if (layout) {
    card::CardImage image{};
    std::copy_n(card.begin(), image.size(), image.begin());
    run.WriteOutput(outPath, layout->write(image));
  } else {
    run.WriteOutput(outPath, run.CardFileBytes(outPath, card));
  }
  run.Report(outPath) << "backed up the memory card to " << outPath << '\n';
  return kExitOk;
}

int RestoreWholeCard(CommandRun& run, const std::string& device, Side& source) {
  const std::unique_ptr<card::UniromLink> link = Open(run, device);
  if (!link) return kExitUnreadable;
  std::vector<std::uint8_t> old;
  if (!ReadWhole(run, *link, old, false)) return kExitUnreadable;
  const card::CardImage& image = source.core->FileAccessor()->Image.Bytes();
  const std::vector<std::uint8_t> card(image.begin(), image.end());

  // The write history keeps the card as it was read, frame by frame, before any of it is sent.
  if (core::HistoryRecorder* recorder = run.Recorder()) {
    recorder->WatchCard(device, [&old](std::uint8_t b, std::uint8_t f, card::Frame& out) {
      out = card::GetFrame(old, b, f);
      return true;
    });
    for (int b = 0; b < card::kBlockCount; ++b)
      for (int f = 0; f < card::kFramesPerBlock; ++f) {
        std::string err;
        if (!recorder->BeforeCardWrite(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(f),
                                       card::GetFrame(card, b, f), err))
          return run.Fail(err + "; nothing was written");
      }
  }

  std::vector<std::uint8_t> back;
  std::string reason;
  const bool written = link->WriteCard(card, back, reason, ProgressOf(run));
  run.console.EndProgress();
  if (!written) return run.Fail("the card was not restored: " + reason);
  run.out << "restored " << source.operand << " onto the memory card\n";
  return kExitOk;
}

}  // namespace cli
