#pragma once
// The command line of mekoru-cli: the commands, their operands and options, and their help.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

inline constexpr int kDefaultRetries = 3;
// icon --scale: the factor a picture is enlarged by, at most.
inline constexpr int kMaxIconScale = 64;
inline constexpr const char* kDefaultMask = "*.ps";
inline constexpr const char* kDefaultSearch = "*";
// The operand that names the memory card on the configured port.
inline constexpr const char* kCardWord = "card";

struct CliOptions {
  std::string command;                     // "" with only --help or --version
  std::vector<std::string> operands;       // in order
  std::vector<std::uint8_t> entries;       // --entry, in the order given
  std::vector<std::string> from;           // icon-set --from, and the operands after TARGET
  std::optional<std::string> device;       // --device
  std::optional<std::string> mask;         // --mask
  std::optional<std::string> out;          // --out
  std::optional<std::string> format;       // --format
  std::optional<std::string> set;          // --set
  std::optional<std::string> region;       // edit --region
  std::optional<std::string> productCode;  // edit --product-code
  std::optional<std::string> identifier;   // edit --identifier
  std::optional<std::string> name;         // edit --name
  std::optional<std::string> outDir;       // convert, export --out-dir
  int retries = kDefaultRetries;           // --retries
  int scale = 1;                           // icon --scale
  std::optional<std::uint8_t> entryB;      // compare --entry-b
  bool json = false;
  bool jsonLines = false;
  bool recursive = false;
  bool fold = false;   // --fold, -i
  bool probe = false;  // --probe
  bool yes = false;
  bool quiet = false;
  bool verbose = false;      // -v, --verbose: the trace of the card's device
  bool indexed = false;      // icon --indexed
  bool frames = false;       // icon --frames
  bool transparent = false;  // icon --transparent
  bool noVerify = false;     // --no-verify
  bool deep = false;         // check --deep
  bool repair = false;       // check --repair
  bool dryRun = false;       // check --repair --dry-run
  bool capacity = false;     // check --capacity
  bool clear = false;        // --clear
  bool noHistory = false;    // --no-history
  bool historyGaps = false;  // --history-gaps
  bool force = false;        // undo --force; convert, export --out-dir --force; icon --force
  bool all = false;          // export --all
  bool help = false;
  bool version = false;
};

struct ParsedArgs {
  CliOptions options;
  std::string error;  // a one-line reason when the command line is wrong; "" otherwise
};

// Parses args (without the program name) in one pass of CLI11, each command a subcommand with
// the options its row in the command table takes. Options may stand before, between and after
// the operands, as "--name value" or "--name=value"; "--" ends the options.
ParsedArgs ParseArgs(const std::vector<std::string>& args);

// The help of the program (command ""), or of one command (commands/CommandTable.cpp).
std::string HelpText(const std::string& command);
// The long names ("--json") of the options in a command's set (Command::options), in the order
// the parse knows them.
std::vector<std::string> OptionNames(std::uint64_t options);

}  // namespace cli
