#pragma once
// What every command's handler works with: the command line, the streams, the messages and the
// surroundings of one run, and the steps the commands share (opening a SOURCE or TARGET, the
// checks before a write, writing an image file back, the progress line, the write history).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/Cli.h"
#include "cli/CliArgs.h"
#include "cli/CliMessages.h"
#include "cli/Console.h"
#include "cli/DeviceTrace.h"
#include "cli/StandardStreams.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

namespace card {
struct ImageFormat;
enum class OpenFor;
}  // namespace card
namespace core {
class HistoryRecorder;
class WriteHistory;
struct HistoryEntry;
}  // namespace core

namespace cli {

struct SaveIcon;

// The device string "auto" stands for.
inline constexpr const char* kAutoDevice = "auto";

// A SOURCE or TARGET, opened as a card view.
struct Side {
  std::string operand;
  bool isCard = false;
  bool isNew = false;  // an image file that does not exist yet
  std::unique_ptr<core::CardCore> core;

  std::string Name() const {
    return isCard ? "the memory card" : IsStandardStream(operand) ? kStandardInputName : operand;
  }
};

// One run of one command.
class CommandRun {
 public:
  CommandRun(const CliOptions& options, std::ostream& output, Console& errors, CliMessages& boxes,
             const Environment& environment)
      : o(options), out(output), console(errors), messages(boxes), env(environment) {}

  const CliOptions& o;
  std::ostream& out;
  Console& console;
  CliMessages& messages;
  const Environment& env;
  std::optional<std::string> undoDevice;  // undo of a card entry: its device, without --device

  // The recording of this run in the write history (none with --no-history, Keep=0, or for a
  // command that writes nothing).
  void SetRecorder(core::HistoryRecorder* recorder) { recorder_ = recorder; }
  core::HistoryRecorder* Recorder() const { return recorder_; }
  // What the run's entry says it changed, in place of the lines the command says (a command
  // whose lines are a report, not what it changed).
  void SetHistoryWords(std::string words) { historyWords_ = std::move(words); }
  const std::optional<std::string>& HistoryWords() const { return historyWords_; }
  // Where a whole file written to "-" goes, when out is not the process's standard output (out
  // gathers what a recorded command says).
  void SetStandardOutput(std::ostream& stream) { standardOutput_ = &stream; }

  // Writes "mekoru-cli: COMMAND: reason" and answers the failure status.
  int Fail(const std::string& reason) {
    console.Line("mekoru-cli: " + o.command + ": " + reason);
    return kExitFailed;
  }
  // The status of an Open that failed: the target could not be read, or the card was not
  // reached for want of a device (the settings file, --device auto).
  int OpenFailed() const { return openRefused_ ? kExitFailed : kExitUnreadable; }
  int UsageError(const std::string& reason) {
    console.Line("mekoru-cli: " + reason);
    return kExitUsage;
  }
  // Refuses a command that would write to the card without --yes. With --yes the card is one
  // this run writes: OpenCard then refuses a card that takes no writes (CheckCardTakesWrites).
  std::optional<int> RefuseCardWriteWithoutYes(const std::string& target) {
    if (target != kCardWord) return std::nullopt;
    if (!o.yes) return Fail("writing to the memory card needs --yes; nothing was written");
    writesCard_ = true;
    return std::nullopt;
  }
  // Refuses, before anything is written, a card whose device refuses every write (the virtual
  // card's image file that may not be written), so that no frame is tried and retried in vain:
  // reports why and answers false.
  bool CheckCardTakesWrites(Side& side);

  // Opens operand as a card view; reports why not (and answers false) when it cannot.
  bool Open(Side& side, const std::string& operand, bool mayBeNew);
  // The checks before a command writes operand (a TARGET): the card without --yes is refused;
  // an image file must be writable (CheckWritable), and its writers' lock is taken
  // (LockForWriting). Answers the status to end the command with after reporting why, nullopt
  // when operand may be written.
  std::optional<int> RefuseUnwritableTarget(const std::string& operand);
  // RefuseUnwritableTarget, then Open of an existing TARGET written in place: the status to end
  // the command with when either refused, nullopt when target is open.
  std::optional<int> OpenTargetForWriting(Side& target, const std::string& operand);
  // wholeCardWrite: the card is taken whatever its header frame holds, as long as it answers,
  // and its directory is not read (a format writes every frame and needs nothing on the card).
  bool OpenCard(Side& side, bool wholeCardWrite = false);
  bool OpenImage(Side& side, bool mayBeNew);
  // Checks, before any work, that an output file can be put in place; reports why not: a
  // directory, anything else but an ordinary file, a read-only file, the virtual card's own image
  // when the command uses that card, a directory where no file can be made.
  bool CheckWritable(const std::string& path);
  // How an image file operand is opened to be read: for writing too when this run checked it as
  // a file it writes (CheckWritable), else for reading only, so that a file this user may read
  // is read whether or not it may be written (a read-only file, another user's, one on a
  // read-only file system).
  card::OpenFor OpenFor(const std::string& operand) const;
  // What a command writes into a whole output file, for CheckReplaces.
  enum class Output {
    kCardImage,   // convert, backup, make-sample
    kSingleSave,  // export
    kPicture,     // icon: a PNG, GIF or WebP picture
  };
  // Refuses (reporting why, answering false) to replace a file at path that holds something
  // else than what is written there: a single-save file by a card image (a file that holds a
  // single save is never made to hold anything else), a card image by a single save, and
  // anything but a picture (an empty file aside) by a picture, unless --force. A path that is
  // "-" or names nothing passes, and so does any other file a card image or single save goes to.
  bool CheckReplaces(const std::string& path, Output output);
  // A whole output file (OUT, --out): "-" writes it to standard output, which is then refused
  // when it is a terminal (reported, answering false); any other path through a temporary file
  // and a rename. What the command says of it goes to Report(path), which discards it for "-".
  bool CheckStandardOutput(const std::string& path);
  // The --format of a command that writes a whole card into OUT (backup, make-sample): the layout
  // written to standard output (OUT -), layout left nullptr (raw) without it. Answers the usage
  // error's status after reporting it: a name that is no card layout, or --format with OUT a file
  // (written in the layout its name asks for); nullopt otherwise.
  std::optional<int> StandardOutputLayout(const std::string& outPath,
                                          const card::ImageFormat*& layout);
  // The file a whole input file is read from: operand, or for "-" standard input, read in full
  // once and kept in memory; nullopt after reporting why standard input could not be kept.
  std::optional<std::string> InputPath(const std::string& operand);
  void WriteOutput(const std::string& path, std::span<const std::uint8_t> bytes);
  std::ostream& Report(const std::string& path) { return IsStandardStream(path) ? discard_ : out; }
  // The card device the card of this run is opened on (--device, else the settings file's).
  std::string CardDevice() const;
  // Takes the writers' lock on an image file this command writes, for the rest of the run, so
  // that another writer's work and this one's do not overwrite each other: a file another
  // writer holds is waited for a short while, then refused (reported, answering false). A file
  // that is not there yet has no lock to take.
  bool LockForWriting(const std::string& path);
  // Refuses entries that are not the first block of a save in side; reports the first.
  bool CheckWholeSaves(const Side& side);
  // Refuses entries of side whose title frame could not be read; reports the first.
  bool CheckTitlesRead(const Side& side);
  // Refuses a card whose directory was not read in full as the target of a write of saves:
  // their places and the titles beside them are not known.
  bool CheckWholeDirectory(const Side& side);
  // The whole card image of side: an image file's own, or the card read in full.
  std::unique_ptr<card::CardImage> WholeImage(Side& side);
  // The bytes of a whole card image for the output file path, by the rule of every command that
  // writes one there without a layout named: an existing card image in the layout it has (its
  // header, the .gme comments of the saves that stay, a .vmp signed anew; WriteOver), any other
  // file in the layout its extension names (raw when it names none); standard output raw.
  std::vector<std::uint8_t> CardFileBytes(const std::string& path,
                                          std::span<const std::uint8_t> image) const;
  // Writes the image of an image-file side back in the layout it was read in (a new file: the
  // layout its extension names, raw when it names none).
  void WriteBack(Side& side);
  // Refuses an image-file side that holds a single save: it cannot hold another layout's card.
  bool CheckHoldsACard(const Side& side);
  // The save's icon at entry e as its frames hold it; nullopt after reporting a frame that
  // could not be read (what names the command's undone work).
  std::optional<SaveIcon> ReadIcon(Side& side, std::uint8_t e, const std::string& what);

  // The history of the settings file's [History].
  core::WriteHistory OpenHistory() const;
  // Before a write of the card: reads the frames it will replace (the whole card without frames)
  // and records them in the history's entry; refuses (answers false) when frames could not be
  // read and --history-gaps was not given, or when the history cannot be written. writes: what
  // a whole-card write will put on the card (HistoryRecorder::WillWrite), when it is known.
  bool PreReadCard(const std::vector<card::TMko_Act::FramePlace>* frames = nullptr,
                   const card::CardImage* writes = nullptr);
  // The target an entry of the history names for operand: an image file's canonical path, or
  // for "card" the card's device (a virtual card's image file).
  std::string HistoryTarget(const std::string& operand) const;
  // The entries of entries that are the card's on the device of this run (not the virtual card),
  // newest first: those recorded on its device string, and those recorded on another device
  // string of the same kind of reader whose card it is (core::EntriesOfTheCard). For those the
  // card is opened into side (left closed when there are none) and its directory read; false
  // after saying why when the card could not be read (only the first are then answered).
  bool CardEntries(const std::vector<core::HistoryEntry>& entries, Side& side,
                   std::vector<core::HistoryEntry>& found);

  // Watches a transfer into target: counts frames for the retry answers and, when the card
  // takes part, shows the progress line.
  class Watch {
   public:
    Watch(CommandRun& run, core::CardCore& target, bool cardInvolved, int totalBlocks);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // The data frames written into the target so far.
    int FramesWritten() const { return frames_; }

   private:
    void Show();

    CommandRun& run_;
    core::CardCore& target_;
    const bool progress_;
    const int total_;
    int block_ = 0;
    int frames_ = 0;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  };

 private:
  std::vector<platform::BinaryFile> locks_;
  std::vector<std::string> writtenFiles_;  // the files CheckWritable let this run write
  std::ostream discard_{nullptr};          // Report of a file written to standard output
  std::ostream* standardOutput_ = nullptr;
  std::vector<std::unique_ptr<DeviceTrace>> traces_;  // -v: one for each card opened
  std::unique_ptr<StandardInputFile> standardInput_;  // "-" read, once
  core::HistoryRecorder* recorder_ = nullptr;
  std::optional<std::string> historyWords_;
  bool openRefused_ = false;  // an Open failed before any card or file was read
  bool writesCard_ = false;   // the card is a target of this run (RefuseCardWriteWithoutYes)
};

std::span<const std::uint8_t> Bytes(const card::CardImage& image);
// A frame's place as words: "block 6, frame 2".
std::string FramePlaceWords(int block, int frame);
// The first frame of a card view's directory (its directory frames, then its saves' title
// frames) that could not be read, as words: "entry 6", "its header frame", "its broken-frame
// list (block 0, frame 20)", "the title frame of entry 5 (block 5, frame 0)".
std::optional<std::string> UnreadDirectory(const core::CardCore& core);
// What the card's port knows of the last write it did not store (the virtual card: the
// system's reason for its image file), as the tail of a message; "" when it knows nothing more.
std::string CardRefusal(Side& side);
// Why a write of the whole card stopped, by the data frames written before (framesWritten):
// those stay on the card, or none was written.
std::string WholeCardWriteFailure(int framesWritten);
// A title's bytes as they are shown: trimmed, decoded from Shift-JIS.
std::string DisplayTitle(std::string_view bytes);
// The layout the card layer read an image file as.
std::string FileFormat(const core::CardCore& core);
// The first-block entry of target whose title is title (after a copy there is exactly one).
std::optional<std::uint8_t> EntryWithTitle(const core::CardCore& target, const std::string& title);
// The card layout a new image file's name asks for: its extension's, raw when it names none.
const card::ImageFormat* CardLayoutFor(const std::string& path);
// The settings file the history settings are read from.
std::string SettingsPath(const Environment& env);
// A time of the write history as local time: "2026-12-31 23:59:59".
std::string LocalTime(std::int64_t seconds);
// The only card reader found (serial ports and PS3 adaptors); nullopt with the reason (none
// found, or which ones when there are several) otherwise.
std::optional<std::string> AutoDevice(const Environment& env, std::string& reason);

}  // namespace cli
