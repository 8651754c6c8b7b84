#pragma once
// The commands of mekoru-cli, one row each: the row is all the program knows of a command. The
// parse takes its operands and options from it, the help its lines, and the run its handler.
// Each command's row and handler are in commands/NAME.cpp; the table (CommandTable.cpp) lists
// the rows in the order the help shows them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cli {

struct CliOptions;
class CommandRun;

// The options, as bits of a command's allowed set.
enum Option : std::uint64_t {
  kJson = std::uint64_t{1} << 0,
  kRecursive = std::uint64_t{1} << 1,
  kMask = std::uint64_t{1} << 2,
  kEntry = std::uint64_t{1} << 3,
  kOut = std::uint64_t{1} << 4,
  kYes = std::uint64_t{1} << 5,
  kDevice = std::uint64_t{1} << 6,
  kRetries = std::uint64_t{1} << 7,
  kQuiet = std::uint64_t{1} << 8,
  kFormat = std::uint64_t{1} << 9,
  kJsonLines = std::uint64_t{1} << 10,
  kNoVerify = std::uint64_t{1} << 11,
  kFold = std::uint64_t{1} << 12,
  kDeep = std::uint64_t{1} << 13,
  kRepair = std::uint64_t{1} << 14,
  kDryRun = std::uint64_t{1} << 15,
  kCapacity = std::uint64_t{1} << 16,
  kProbe = std::uint64_t{1} << 17,
  kSet = std::uint64_t{1} << 18,
  kClear = std::uint64_t{1} << 19,
  kNoHistory = std::uint64_t{1} << 20,
  kHistoryGaps = std::uint64_t{1} << 21,
  kForce = std::uint64_t{1} << 22,
  kIndexed = std::uint64_t{1} << 23,
  kFrom = std::uint64_t{1} << 24,
  kEntryB = std::uint64_t{1} << 25,
  kRegion = std::uint64_t{1} << 26,
  kProductCode = std::uint64_t{1} << 27,
  kIdentifier = std::uint64_t{1} << 28,
  kName = std::uint64_t{1} << 29,
  kVerbose = std::uint64_t{1} << 30,
  kFrames = std::uint64_t{1} << 31,
  kTransparent = std::uint64_t{1} << 32,
  kScale = std::uint64_t{1} << 33,
  kOutDir = std::uint64_t{1} << 34,
  kAll = std::uint64_t{1} << 35,
};

// What reaches the card: the device, the retry answers, the progress line and the trace.
inline constexpr std::uint64_t kCardOptions = kDevice | kRetries | kQuiet | kVerbose;
// What a command that writes an image file takes: no record in the write history.
inline constexpr std::uint64_t kFileWriteOptions = kNoHistory;
// What a command that writes to the card takes besides.
inline constexpr std::uint64_t kCardWriteOptions =
    kCardOptions | kYes | kNoVerify | kNoHistory | kHistoryGaps;

struct Command {
  std::string_view name;
  // Its line in the program's help: the operands and main options, and what it does.
  std::string_view synopsis;
  std::string_view summary;
  std::size_t minOperands = 0;
  std::size_t maxOperands = 0;
  std::uint64_t options = 0;  // the options it takes
  std::string_view help;      // "mekoru-cli NAME --help"
  int (*run)(CommandRun& run) = nullptr;
  // Whether this command line writes a card or an image file, and so is recorded in the write
  // history; nullptr for a command that never writes.
  bool (*writes)(const CliOptions& o) = nullptr;
  // What the command line must be besides the operands' count and the options the command
  // takes: the first reason it is wrong, "" when it is right (a usage error). It may put the
  // command line in its final form (icon-set's pictures after TARGET).
  std::string (*check)(CliOptions& o) = nullptr;
  // The operand (from 0) a write changes in place, which cannot be "-" (standard input); -1 for
  // a command that changes no file in place.
  int inPlaceOperand = -1;
};

// For Command::writes: a command that writes whenever it runs.
inline bool AlwaysWrites(const CliOptions& /*o*/) { return true; }

// For Command::check, the reasons of several commands: "NAME needs --entry" when no --entry was
// given, "NAME takes one --entry" when more than one was; "" otherwise.
std::string EntryMissing(const CliOptions& o);
std::string OneEntry(const CliOptions& o);

// Every command, in the order of the program's help.
std::span<const Command* const> Commands();
// The command of that name; nullptr for none.
const Command* FindCommand(std::string_view name);

// The rows, each defined in the command's own file.
extern const Command kListCommand;
extern const Command kBackupCommand;
extern const Command kRestoreCommand;
extern const Command kCopyCommand;
extern const Command kDeleteCommand;
extern const Command kSearchCommand;
extern const Command kIconCommand;
extern const Command kIconSetCommand;
extern const Command kMakeSampleCommand;
extern const Command kConvertCommand;
extern const Command kExportCommand;
extern const Command kImportCommand;
extern const Command kUndeleteCommand;
extern const Command kFormatCommand;
extern const Command kCheckCommand;
extern const Command kDevicesCommand;
extern const Command kConfigCommand;
extern const Command kCommentCommand;
extern const Command kEditCommand;
extern const Command kHistoryCommand;
extern const Command kUndoCommand;
extern const Command kCompareCommand;
extern const Command kPocketStationCommand;

}  // namespace cli
