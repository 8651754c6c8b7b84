#pragma once
// The commands of mekoru-cli, one row each: the row is all the program knows of a command. The
// parse takes its operands and options from it, the help its lines, and the run its handler.
// Each command's row and handler are in commands/NAME.cpp; the table (CommandTable.cpp) lists
// the rows in the order the help shows them.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace cli {

struct CliOptions;
class CommandRun;

// The options, as bits of a command's allowed set.
enum Option : unsigned {
  kJson = 1u << 0,
  kRecursive = 1u << 1,
  kMask = 1u << 2,
  kEntry = 1u << 3,
  kOut = 1u << 4,
  kYes = 1u << 5,
  kDevice = 1u << 6,
  kRetries = 1u << 7,
  kQuiet = 1u << 8,
  kFormat = 1u << 9,
  kJsonLines = 1u << 10,
  kNoVerify = 1u << 11,
  kFold = 1u << 12,
  kDeep = 1u << 13,
  kRepair = 1u << 14,
  kDryRun = 1u << 15,
  kCapacity = 1u << 16,
  kProbe = 1u << 17,
  kSet = 1u << 18,
  kClear = 1u << 19,
  kNoHistory = 1u << 20,
  kHistoryGaps = 1u << 21,
  kForce = 1u << 22,
  kIndexed = 1u << 23,
  kFrom = 1u << 24,
  kEntryB = 1u << 25,
  kRegion = 1u << 26,
  kProductCode = 1u << 27,
  kIdentifier = 1u << 28,
  kName = 1u << 29,
  kVerbose = 1u << 30,
};

// What reaches the card: the device, the retry answers, the progress line and the trace.
inline constexpr unsigned kCardOptions = kDevice | kRetries | kQuiet | kVerbose;
// What a command that writes an image file takes: no record in the write history.
inline constexpr unsigned kFileWriteOptions = kNoHistory;
// What a command that writes to the card takes besides.
inline constexpr unsigned kCardWriteOptions =
    kCardOptions | kYes | kNoVerify | kNoHistory | kHistoryGaps;

struct Command {
  std::string_view name;
  // Its line in the program's help: the operands and main options, and what it does.
  std::string_view synopsis;
  std::string_view summary;
  std::size_t minOperands = 0;
  std::size_t maxOperands = 0;
  unsigned options = 0;   // the options it takes
  std::string_view help;  // "mekoru-cli NAME --help"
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
