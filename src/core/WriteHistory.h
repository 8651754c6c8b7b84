#pragma once
// The write history: what every write to a card or an image file replaced, kept so that the
// write can be undone after the program has closed.
//
// One entry per command (and per target it writes), one file "<id>.entry" in the history
// directory ($XDG_STATE_HOME/mekoru/history, else ~/.local/state/mekoru/history; "Dir" of
// "[History]" in the settings file for another place). Entry files are made 0600 in a 0700
// directory.
//
// - An image file (and the virtual card's backing file): the file as it was, whole, with its
//   hash and the hash of what the write put there. The entry is keyed by the file's canonical
//   path, so the virtual card's writes and the file's own share one timeline.
//   The virtual card's frame writes also record each frame's place and the hash of what went
//   there, so that a write killed part way is checked frame by frame before its undo.
// - A card: the directory frames as they were (the card's identity with the device string),
//   then every frame the write replaces, read before its first write, with the hashes of its old
//   and its new content. A frame that could not be read is recorded as such. A command that
//   knows the frames it will write (a copy, a delete, a whole-card write) reads them all first
//   (PreReadFrames, PreReadWholeCard), so that a frame that cannot be read is known before
//   anything is written, and records them before the first frame goes out (RecordPreRead).
//
// The entry's first record is synced to the disk before the first byte of the write goes out;
// a history that cannot be written raises HistoryError, and the write does not happen. An entry
// whose command wrote nothing after all is dropped when the command finishes.
//
// An entry file is a row of records, each "TAG LEN\n" and LEN bytes: a record cut short by a
// kill ends the entry where it was whole.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "card/TMko_Act.h"
#include "layout/CardLayout.h"

namespace platform {
class ProfileText;
}

namespace card {
class TMko_M_Ac;
}

namespace core {

class CardCore;

// A history that could not be written (or read): what() is the reason.
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of a history that could not be written: "The history could not be written (REASON):
// nothing was written." (the window's error box, and the reason of a refused frame write).
std::string HistoryFailureText(const std::string& reason);
// The text of a history that could not be written once the write had begun (the disk filled
// after the entry was synced): "The history could not be written (REASON): the write stopped
// part way, and mekoru-cli undo can put back what it wrote." The entry holds what every frame
// held before; the frame whose record failed was not written.
std::string HistoryStoppedText(const std::string& reason);

// SHA-256 of bytes as 64 lower-case hexadecimal digits.
std::string HashHex(std::span<const std::uint8_t> bytes);

struct HistorySettings {
  std::string dir;  // "" when no directory could be named (no XDG_STATE_HOME, no HOME)
  bool keep = true;
  std::uint64_t maxBytes = 256ULL << 20;
  int days = 90;
};
// The default directory: $XDG_STATE_HOME/mekoru/history when set (and absolute), else
// $HOME/.local/state/mekoru/history.
std::string DefaultHistoryDir();
// "[History]": Dir (a text, the default when missing or empty), Keep (flag, 1), MaxMiB (256),
// Days (90).
HistorySettings ReadHistorySettings(const platform::ProfileText& file);
HistorySettings ReadHistorySettings(const std::string& path);

struct HistoryFrame {
  std::uint8_t block = 0;
  std::uint8_t frame = 0;
  bool readable = true;
  card::Frame before{};  // meaningful only when readable
  std::string beforeHash;
  std::string afterHash;
};

struct HistoryEntry {
  enum class Kind : std::uint8_t { File, Card };
  std::uint64_t id = 0;
  std::int64_t time = 0;  // seconds since the epoch
  std::string command;
  std::string target;  // a file's canonical path, or the card's device string
  std::string words;   // what changed, in words
  Kind kind = Kind::File;
  bool finished = false;  // the command came to its end (a kill leaves this false)
  // A file.
  bool existed = true;
  bool removed = false;  // the write removed the file (an undo of a write that made it)
  std::vector<std::uint8_t> before;
  std::string beforeHash;
  std::string afterHash;  // "" when the write never got to it
  // A card; a file: the virtual card's frames written (their new hashes), when the entry is its
  // backing file's.
  std::array<card::Frame, card::kEntryCount + 1> directory{};  // frames (0, 0..15) before
  std::string directoryHash;
  std::vector<HistoryFrame> frames;  // in the order of their first write (or of the pre-read)
  std::uint64_t fileSize = 0;
  std::string path;  // the entry's own file
  // Why the entry cannot be undone, "" when it can: its file cannot be read, a record of it
  // cannot be read or is not whole, what the write replaced is not in it, or (CheckEntryHashes)
  // what it kept does not match its hash. A damaged entry is never put back.
  std::string damage;

  std::size_t UnreadableFrames() const;
};

// Sets entry.damage when what it kept (a file whole, the card's frames) does not match the hashes
// it recorded of it.
void CheckEntryHashes(HistoryEntry& entry);

// The entries of one history directory.
class WriteHistory {
 public:
  explicit WriteHistory(HistorySettings settings) : settings_(std::move(settings)) {}
  const HistorySettings& Settings() const { return settings_; }
  bool Enabled() const { return settings_.keep; }

  // Every entry, newest first (a missing directory has none); an entry file that cannot be read
  // or is damaged is there too, with its damage. checkHashes: CheckEntryHashes of each.
  std::vector<HistoryEntry> Entries(bool checkHashes = false) const;
  // The entry id, its hashes checked.
  std::optional<HistoryEntry> Find(std::uint64_t id) const;
  // Drops entries older than Days, then the oldest while the entries take more than MaxMiB;
  // the newest entry always stays.
  void Prune(std::int64_t now) const;

  // Makes the directory (0700) and a new entry file (0600); answers its path and id.
  std::pair<std::string, std::uint64_t> CreateEntryFile() const;

 private:
  // Entries; headsOnly: only each entry's head is read (its time, command and target, with its
  // file's size), not the frames or the file it keeps.
  std::vector<HistoryEntry> Read(bool checkHashes, bool headsOnly) const;
  HistorySettings settings_;
};

// The recording of one command: opens its entries as the writes come, and closes them.
class HistoryRecorder {
 public:
  HistoryRecorder(const WriteHistory& history, std::string command);
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // Records that the file at path is about to be replaced by data (or made, when it is not
  // there). The first call for a file records its contents; later ones only the new hash.
  // Raises HistoryError when the entry cannot be written.
  void RecordFile(const std::string& path, std::span<const std::uint8_t> data);
  // Records that the file at path is about to be removed: its contents, whole (it must be
  // there). Raises HistoryError when the entry cannot be written.
  void RecordRemoval(const std::string& path);
  // Records the virtual card's backing file before the card's first frame goes to it (its hash
  // after is taken at Finish).
  void RecordFileBeforeFrames(const std::string& path);

  // A card on device, read through read (the retry rule of the caller's frame reads). Nothing
  // is read yet.
  using FrameRead = std::function<bool(std::uint8_t block, std::uint8_t frame, card::Frame&)>;
  // identity reads the directory frames for the card's identity, without asking for retries
  // (a frame it cannot read is kept as zeros: the write is not stopped for it); read when empty.
  void WatchCard(const std::string& device, FrameRead read, FrameRead identity = {});
  // Reads frames of the watched card (through read) ahead of a write that replaces them,
  // calling frameDone after each; answers the number that could not be read (they are recorded
  // as unreadable). Nothing is recorded yet (RecordPreRead). The virtual card reads nothing: its
  // backing file is recorded whole.
  using FramePlace = card::TMko_Act::FramePlace;
  // A card hooked with HookCard: each frame is read at the place the card's write of it goes to
  // now (a frame the broken-frame list names: its replacement, while the accessor follows the
  // list), the place the entry keeps it at.
  int PreReadFrames(const std::vector<FramePlace>& frames,
                    const std::function<void()>& frameDone = {});
  // PreReadFrames of the whole card, every frame where it lies, ahead of a whole-card write
  // (which writes every frame where it lies).
  int PreReadWholeCard(const std::function<void()>& frameDone = {});
  // What a whole-card write is about to put on the watched card, each frame where it lies; told
  // before RecordPreRead, which then records each frame's new hash with what the pre-read read
  // (the virtual card: beside its backing file), so that a frame written with just that needs
  // no record of its own as it goes. A frame written with anything else is recorded as before.
  void WillWrite(const card::CardImage& image);
  // Opens the card's entry with what the pre-read read (the virtual card: its backing file,
  // whole) and syncs it, before the first frame is written. Raises HistoryError when it cannot
  // be written; does nothing when nothing was pre-read or the history is off.
  void RecordPreRead();
  // Before frame (block, frame) of the watched card is written with data: reads and records
  // what it holds (the first time), syncing the entry before the first. False with errText when
  // the entry cannot be written (HistoryFailureText, or HistoryStoppedText once frames of the
  // entry were written), or the frame cannot be read and gaps are not allowed.
  bool BeforeCardWrite(std::uint8_t block, std::uint8_t frame, const card::Frame& data,
                       std::string& errText);
  // Frames read first that could not be read.
  int UnreadableFrames() const { return unreadable_; }
  bool allowGaps = false;

  // Hooks the recorder onto the card back end's frame writes (a virtual card: its backing file)
  // and onto every whole-file write of this process until it is gone or Release is called.
  void HookCard(CardCore& core);
  void HookFiles();

  // Drops the entries of the files that hold what they held before (a file the command made is
  // not there): the command failed before its write of them went ahead.
  void DropFilesLeftAsTheyWere();
  // Closes the open entries with words (what changed), syncs them and prunes the history.
  void Finish(const std::string& words);
  // The ids of the entries this recording made.
  std::vector<std::uint64_t> Ids() const;

 private:
  struct Open;
  Open& OpenEntry(const std::string& target, HistoryEntry::Kind kind);
  Open* Find(const std::string& target, HistoryEntry::Kind kind) const;
  // PreReadFrames of frames at the places given.
  int PreReadPlaces(const std::vector<FramePlace>& frames, const std::function<void()>& frameDone);
  // Whether data is what WillWrite said frame i (block * frames a block + frame) would get.
  bool WillWriteFrame(std::size_t i, const card::Frame& data) const;
  // The directory frames before the write (pre-read, else read for the identity).
  std::string CardDirectory();
  const WriteHistory history_;
  std::string command_;
  std::vector<std::unique_ptr<Open>> open_;
  std::string cardDevice_;
  FrameRead read_;
  FrameRead identity_;
  // Where the card's write of a frame goes (HookCard); unset: where it lies.
  std::function<FramePlace(FramePlace)> placeOf_;
  // The card's accessor checks the card's header once per block while the recorder reads ahead
  // (in block order, each frame guarded by its own check byte, as a backup reads).
  std::function<void(bool)> readAhead_;
  std::string virtualPath_;
  // What the pre-read found of each frame of the card.
  enum class PreRead : std::uint8_t { NotRead, Read, Unreadable };
  bool preReadAsked_ = false;
  std::vector<PreRead> preState_;
  std::vector<card::Frame> preRead_;
  std::vector<int> preOrder_;                   // the frames pre-read, in order
  std::unique_ptr<card::CardImage> willWrite_;  // WillWrite's image
  int unreadable_ = 0;
  bool finished_ = false;
  bool hookedFiles_ = false;
  // What the card hooks reach this recorder through: nullptr once it is gone.
  std::shared_ptr<HistoryRecorder*> self_ = std::make_shared<HistoryRecorder*>(this);
};

// The recording of one of the window's commands in the history of the settings file at
// settingsPath (the one the window reads), hooked onto every whole-file write and onto card
// (when given) for as long as it lives; nullptr when the settings turn the history off.
std::unique_ptr<HistoryRecorder> RecordCommand(const std::string& command, CardCore* card,
                                               const std::string& settingsPath);
// The text of the window's box when frames could not be read before a write.
std::string UnreadFramesQuestion(int frames);
// The window's reading first: recorder.PreReadFrames of frames (the whole card when frames is
// nullptr), frameDone after each frame read; when frames could not be read, the question
// UnreadFramesQuestion (Yes allows the gaps); then RecordPreRead, a history that cannot be
// written shown in the error box of HistoryFailureText. False when the write is not to go
// ahead (No, or the error box).
bool ReadFirstAsking(HistoryRecorder& recorder,
                     const std::vector<HistoryRecorder::FramePlace>* frames,
                     const std::function<void()>& frameDone);

// What an undo of entry would do to its target now.
struct UndoCheck {
  bool differentCard = false;
  std::vector<std::string> differences;  // what the target holds that the write did not leave
  std::string nothingToDo;               // the target holds what it held before
  std::vector<HistoryFrame> restore;     // the card frames to put back
  int gaps = 0;                          // frames the entry could not read first
};
UndoCheck CheckFileUndo(const HistoryEntry& entry);

// A card's directory frames (0, 0..15), as read now.
using CardDirectory = std::array<card::Frame, card::kEntryCount + 1>;
// Whether directory is the directory of the card entry (a card's) wrote to: each frame holds what
// it held before the write, or what the write put there (so a write cut short part way is seen
// as that card's too).
bool IsTheCardOf(const HistoryEntry& entry, const CardDirectory& directory);
// The kind of reader a device string names, the part before its first ':' ("memcarduino" of
// "memcarduino:/dev/ttyACM0", "ps3mca"; "/" for a parallel port's device node): a card entry
// recorded on another device string of the same kind may be the same card in the same reader,
// plugged in again. "" for the virtual card (its entries are its image file's).
std::string ReaderKind(const std::string& device);
// Whether entries hold a card entry recorded on another device string than device, of the same
// kind (ReaderKind): the card's directory is needed to tell whether it is the card on device.
bool HasEntriesOfTheSameReaderKind(const std::vector<HistoryEntry>& entries,
                                   const std::string& device);
// The entries of the card on device, newest first: those recorded on device, and, when its
// directory is given, those recorded on another device string of the same kind of reader whose
// card it is (IsTheCardOf).
std::vector<HistoryEntry> EntriesOfTheCard(const std::vector<HistoryEntry>& entries,
                                           const std::string& device,
                                           const std::optional<CardDirectory>& directory);
UndoCheck CheckCardUndo(const HistoryEntry& entry, const HistoryRecorder::FrameRead& read);
// CheckCardUndo of the card of core, each frame read where it lies (the places the entry keeps).
UndoCheck CheckCardUndo(const HistoryEntry& entry, CardCore& core);

// Puts back the file entry replaced, whole (a file the write made is removed; a file the write
// removed is made again). A write of its own: a recorder hooked onto the files records it, and
// recorder, when given, the removal (the file's contents first). Raises platform::IoError.
void UndoFile(const HistoryEntry& entry, HistoryRecorder* recorder = nullptr);
// Puts back the card frames of check, each where it lies (the directory frames first, so that a
// save the entry's write made is gone before its blocks are); false with errText at the first frame
// that was not written, after the retries.
bool UndoCard(CardCore& core, const UndoCheck& check, std::string& errText);

}  // namespace core
