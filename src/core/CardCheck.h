#pragma once
// The card check: what is wrong with a card's directory, as data, and the smallest change to
// the directory that mends it.
//
// CheckCard reads the directory block's frames 0..15, the broken-frame list (block 0, frames
// 16..35) and the title frame of every first block (live or deleted) through a FrameSource that
// gives each frame where it lies, and, deep, every frame of the card. Block 0 is checked as it
// lies; a title frame the list names (with its right check byte, as card/CardFormat.h says) is
// read at its replacement, as the console reads it, and every frame the list replaces is a note.
// It answers findings: errors, where the directory disagrees with itself (the card is
// inconsistent and a repair would change it), and notes, worth knowing but nothing to mend.
// Nothing is written.
//
// PlanRepair turns a directory into the frames to write: check bytes set; a size field set
// from a whole chain; a broken chain joined again to the one run of loose continuation blocks
// whose length the size field asks for; a block two saves share given to the save whose chain
// reaches it in fewer steps (the lower entry on a tie); a save whose chain cannot be made whole,
// or whose title frame is not a save's, marked deleted with every block it reaches; loose blocks
// marked deleted, never freed, so an undelete or an export can still reach them. Only the
// directory block's frames 0..15 are ever planned: save blocks and the broken-frame list never.
// A directory with no errors gets an empty plan, and the directory a plan leaves checks with no
// errors (so a second repair plans nothing).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/CardLayout.h"

namespace card {

enum class Severity : std::uint8_t { kError, kNote };

enum class FindingKind : std::uint8_t {
  // Errors.
  kCheckByte,                 // entry: its check byte; expected: the right one, found: as is
  kHeaderDamaged,             // the header frame lacks "MC" or its check byte is wrong
  kChainOffCard,              // entry's next byte (found) names no block
  kChainLoop,                 // entry's next leads back to block other, already in the chain
  kChainIntoFree,             // entry's next leads to block other, whose state (found) holds
                              // no save's block
  kChainIntoSave,             // entry's next leads to block other, another save's first block
  kSharedBlock,               // block entry is reached by the saves at expected and at found
  kSizeMismatch,              // first block entry: expected the chain's bytes, found the field
  kStateMismatch,             // entry's state (found) disagrees with its place (expected)
  kUnreachedBlock,            // entry is marked as a save's block, but no save's chain
                              // reaches it (block other, loose or deleted, points to it)
  kContinuationWithoutFirst,  // entry is a continuation nothing points to: its first block is
                              // gone
  kNotASave,                  // first block entry's title frame does not begin with "SC"
  kUnknownState,              // entry's state byte (found) is none a directory holds
  // Notes.
  kDeletedWhole,   // the deleted save at entry (found blocks) can be brought back whole
  kFrameReplaced,  // frame (block, frame) is replaced through broken-frame list frame found
                   // (16..35), at frame found + 20 of block 0
  kUnreadFrame,    // frame (block, frame) could not be read
};

Severity SeverityOf(FindingKind kind);
// A short stable word for the kind ("check-byte", "chain-loop", ...), for scripts.
const char* KindName(FindingKind kind);

struct Finding {
  FindingKind kind = FindingKind::kCheckByte;
  // The directory entry (1..15, which is also the block it describes) the finding is about;
  // 0: the header frame, or a frame named by block and frame.
  int entry = 0;
  // The frame a frame finding is about (unread, replaced); -1 otherwise.
  int block = -1;
  int frame = -1;
  // The other entry a directory finding names (the block a chain leads to, the loose or
  // deleted block pointing to a loose one); 0 when there is none.
  int other = 0;
  std::optional<std::uint32_t> expected{};
  std::optional<std::uint32_t> found{};

  friend bool operator==(const Finding&, const Finding&) = default;
};

// The finding in words, without its place: "the check byte is 0x12; it should be 0x34".
std::string Describe(const Finding& finding);
// Where it is, in words: "entry 3", "the header frame", "block 4, frame 17".
std::string Place(const Finding& finding);

// The frames of block 0 the directory is made of (0: the header, 1..15: the entries) and the
// title frames (frame 0 of blocks 1..15; nullopt where it was not read).
struct Directory {
  std::array<Frame, kEntryCount + 1> frames{};
  std::array<std::optional<Frame>, kEntryCount + 1> titles{};
};

// Frame (block, frame) of the card; nullopt when it could not be read.
using FrameSource = std::function<std::optional<Frame>(int block, int frame)>;

struct CheckReport {
  // Set when a frame of the directory (block 0, 0..15) could not be read: nothing was checked.
  std::optional<int> unreadDirFrame;
  Directory directory;
  std::vector<Finding> findings;

  int Count(Severity severity) const;
  bool HasErrors() const { return Count(Severity::kError) > 0; }
};

// Reads and checks the card (see the header comment). deep: every frame of the card is read
// too, and each one that fails is a note.
CheckReport CheckCard(const FrameSource& read, bool deep);
// The findings of the directory alone (errors and the deleted-save notes).
std::vector<Finding> CheckDirectory(const Directory& directory);
// The directory's findings and notes of an image held whole in memory.
CheckReport CheckImage(const CardImage& image, bool deep = false);

struct RepairChange {
  int frame = 0;  // a frame of block 0, 0..15
  Frame before{};
  Frame after{};
};

struct RepairPlan {
  // What the repair does, one step a line ("entry 3: check byte 0x12 -> 0x34").
  std::vector<std::string> steps;
  // The frames to write, each once, in frame order; empty when nothing is wrong.
  std::vector<RepairChange> writes;
};

RepairPlan PlanRepair(const Directory& directory);

// The capacity test. A card that holds half of what it claims answers for a frame of its upper
// 64 KiB with the frame 64 KiB below it: a marker written to a frame of the lower half shows in
// the frame above it. The test writes into the last frame of the lowest free block of blocks
// 1..7 and reads the same frame of the block kMirrorBlocks above; nullopt when none is free.
inline constexpr int kMirrorBlocks = kBlockCount / 2;
struct CapacityFrame {
  int block = 0;
  int frame = 0;
};
std::optional<CapacityFrame> CapacityTestFrame(const Directory& directory);
// A marker for the frame that holds lower: every byte changed, and unlike upper (the frame
// above it) as well.
Frame CapacityMarker(const Frame& lower, const Frame& upper);

}  // namespace card
