#include "cli/CliArgs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/commands/Command.h"
#include "device/PortDevice.h"

namespace cli {

namespace {

struct OptionRow {
  std::string_view name;  // without "--"
  Option bit;
  bool takesValue;
  std::string_view shortName = {};  // without "-"; "" for none
};

constexpr std::array<OptionRow, 36> kOptions = {{
    {"json", kJson, false},
    {"json-lines", kJsonLines, false},
    {"recursive", kRecursive, false},
    {"mask", kMask, true},
    {"entry", kEntry, true},
    {"out", kOut, true},
    {"yes", kYes, false},
    {"device", kDevice, true},
    {"retries", kRetries, true},
    {"quiet", kQuiet, false, "q"},
    {"verbose", kVerbose, false, "v"},
    {"format", kFormat, true},
    {"no-verify", kNoVerify, false},
    {"fold", kFold, false, "i"},
    {"deep", kDeep, false},
    {"repair", kRepair, false},
    {"dry-run", kDryRun, false},
    {"capacity", kCapacity, false},
    {"probe", kProbe, false},
    {"set", kSet, true},
    {"clear", kClear, false},
    {"no-history", kNoHistory, false},
    {"history-gaps", kHistoryGaps, false},
    {"force", kForce, false},
    {"indexed", kIndexed, false},
    {"frames", kFrames, false},
    {"transparent", kTransparent, false},
    {"scale", kScale, true},
    {"from", kFrom, true},
    {"entry-b", kEntryB, true},
    {"region", kRegion, true},
    {"product-code", kProductCode, true},
    {"identifier", kIdentifier, true},
    {"name", kName, true},
    {"out-dir", kOutDir, true},
    {"all", kAll, false},
}};

const OptionRow* FindOption(std::string_view name) {
  const auto it = std::find_if(kOptions.begin(), kOptions.end(),
                               [name](const OptionRow& o) { return o.name == name; });
  return it == kOptions.end() ? nullptr : &*it;
}

// A whole decimal number from min to max.
bool ParseNumber(std::string_view text, int min, int max, int& value) {
  if (text.empty()) return false;
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < min || v > max) return false;
  value = v;
  return true;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// What CLI11 records for a flag given as "--NAME"; "--NAME=VALUE" records VALUE.
constexpr const char* kFlagGiven = "\x01given";

// One command as CLI11 reads it: its subcommand and the options set up on it.
struct CommandParser {
  const Command* row = nullptr;
  CLI::App* app = nullptr;
  std::array<CLI::Option*, kOptions.size()> options{};
};

// The place in kOptions of an option CLI11 found, or kOptions.size() for the operands.
std::size_t OptionIndex(const CommandParser& parser, const CLI::Option* option) {
  return static_cast<std::size_t>(std::find(parser.options.begin(), parser.options.end(), option) -
                                  parser.options.begin());
}

// Sets up option k of kOptions on the command's subcommand.
void AddOption(CommandParser& parser, std::size_t k) {
  // A flag's names each give the same mark, so that "--NAME=VALUE" can be told from it.
  const std::string mark = kOptions[k].takesValue ? "" : "{" + std::string(kFlagGiven) + "}";
  std::string name = "--" + std::string(kOptions[k].name) + mark;
  if (!kOptions[k].shortName.empty())
    name.insert(0, std::string("-").append(kOptions[k].shortName).append(mark).append(","));
  parser.options[k] = kOptions[k].takesValue
                          ? parser.app->add_option(name)->expected(1)->multi_option_policy(
                                CLI::MultiOptionPolicy::TakeAll)
                          : parser.app->add_flag(name);
}

}  // namespace

std::vector<std::string> OptionNames(std::uint64_t options) {
  std::vector<std::string> names;
  for (const OptionRow& row : kOptions)
    if (options & row.bit) names.push_back("--" + std::string(row.name));
  return names;
}

ParsedArgs ParseArgs(const std::vector<std::string>& args) {
  ParsedArgs result;
  CliOptions& o = result.options;
  const auto fail = [&result](std::string reason) {
    if (result.error.empty()) result.error = std::move(reason);
  };

  // "--" ends the options: what follows it is all operands, and CLI11 reads what stands before.
  const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
  const std::vector<std::string> afterDashes(dashes == args.end() ? dashes : dashes + 1,
                                             args.end());
  // CLI11 takes its arguments last first. "--NAME=" gives an option the empty value, which CLI11
  // reads only as a word of its own.
  std::vector<std::string> reversed;
  for (auto it = std::make_reverse_iterator(dashes); it != args.rend(); ++it) {
    const OptionRow* option = it->starts_with("--") && it->ends_with("=")
                                  ? FindOption(std::string_view(*it).substr(2, it->size() - 3))
                                  : nullptr;
    if (option && option->takesValue) {
      reversed.emplace_back();
      reversed.push_back(it->substr(0, it->size() - 1));
    } else {
      reversed.push_back(*it);
    }
  }

  CLI::App app{"mekoru-cli"};
  app.set_help_flag("-h,--help");
  app.allow_extras();
  app.require_subcommand(0, 1);  // after the command, a command's name is an operand
  app.add_flag("--version", o.version);
  CLI::App* helpCommand = app.add_subcommand("help");
  helpCommand->set_help_flag();  // "help --help" asks for the help of a command named "--help"
  helpCommand->allow_extras();
  std::vector<std::string> helpTopic;
  helpCommand->add_option("command", helpTopic);

  // Each command's subcommand has the command's own options. Once CLI11 has taken a command, the
  // other commands' options are set up on it too (before it reads the command's words), so that
  // such an option takes its value as it would there and is refused by name afterwards.
  std::vector<CommandParser> parsers(Commands().size());
  for (std::size_t c = 0; c < parsers.size(); ++c) {
    CommandParser& parser = parsers[c];
    parser.row = Commands()[c];
    parser.app = app.add_subcommand(std::string(parser.row->name));
    parser.app->set_help_flag("-h,--help");
    parser.app->allow_extras();
    parser.app->add_option("operands", o.operands);
    for (std::size_t k = 0; k < kOptions.size(); ++k)
      if (parser.row->options & kOptions[k].bit) AddOption(parser, k);
    parser.app->preparse_callback([&parser](std::size_t) {
      for (std::size_t k = 0; k < kOptions.size(); ++k)
        if (!parser.options[k]) AddOption(parser, k);
    });
  }
  const auto parsedCommand = [&parsers]() -> const CommandParser* {
    for (const CommandParser& parser : parsers)
      if (parser.app->parsed()) return &parser;
    return nullptr;
  };

  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    o.help = true;
  } catch (const CLI::ArgumentMismatch& e) {
    // An option that takes a value stands last, or has an empty one: "--NAME: ...".
    const std::string what = e.what();
    const std::string name = what.substr(0, what.find(':'));
    const CommandParser* command = parsedCommand();
    const OptionRow* option =
        name.starts_with("--") ? FindOption(std::string_view(name).substr(2)) : nullptr;
    if (command && option && !(command->row->options & option->bit))
      fail("option " + name + " does not apply to " + std::string(command->row->name));
    else
      fail("option " + name + " needs a value");
    if (command && command->app->get_help_ptr()->count() > 0) o.help = true;
  } catch (const CLI::ParseError& e) {
    fail(e.what());
  }

  // Anything CLI11 did not take before the command.
  if (const std::vector<std::string> stray = app.remaining(); !stray.empty()) {
    result.error.clear();
    fail(stray.front().starts_with("-")
             ? "unknown option " + Quoted(stray.front()) + " before the command"
             : "unknown command " + Quoted(stray.front()));
    return result;
  }
  if (helpCommand->parsed()) {
    o.help = true;
    if (const std::vector<std::string> extra = helpCommand->remaining();
        helpTopic.empty() && !extra.empty()) {
      fail("unknown command " + Quoted(extra.front()));
    } else if (!helpTopic.empty()) {
      if (!FindCommand(helpTopic.front()))
        fail("unknown command " + Quoted(helpTopic.front()));
      else
        o.command = helpTopic.front();
    }
    return result;
  }
  const CommandParser* command = parsedCommand();
  if (!command) {
    if (dashes != args.end())
      fail("unknown option '--' before the command");
    else if (!o.help && !o.version)
      fail("no command given");
    return result;
  }
  o.command = std::string(command->row->name);
  o.operands.insert(o.operands.end(), afterDashes.begin(), afterDashes.end());

  // Options CLI11 does not know.
  for (const std::string& arg : command->app->remaining()) {
    const std::size_t eq = arg.find('=');
    fail("unknown option " + Quoted(arg.starts_with("--") ? arg.substr(0, eq) : arg));
  }
  // The options given, in order, with their values.
  std::array<std::size_t, kOptions.size()> seen{};
  for (const CLI::Option* given : command->app->parse_order()) {
    const std::size_t k = OptionIndex(*command, given);
    if (k == kOptions.size()) continue;  // the operands
    const OptionRow& option = kOptions[k];
    const std::string name(option.name);
    const std::size_t occurrence = seen[k]++;
    const std::vector<std::string>& values = given->results();
    const std::string value = occurrence < values.size() ? values[occurrence] : std::string();
    if (!(command->row->options & option.bit)) {
      fail("option --" + name + " does not apply to " + o.command);
      continue;
    }
    if (!option.takesValue) {
      if (value != kFlagGiven) fail("option --" + name + " takes no value");  // "--NAME=VALUE"
    } else if (option.bit != kEntry && option.bit != kFrom && occurrence > 0) {
      fail("option --" + name + " given twice");
      continue;
    }

    switch (option.bit) {
      case kJson:
        o.json = true;
        break;
      case kJsonLines:
        o.jsonLines = true;
        break;
      case kRecursive:
        o.recursive = true;
        break;
      case kFold:
        o.fold = true;
        break;
      case kProbe:
        o.probe = true;
        break;
      case kYes:
        o.yes = true;
        break;
      case kQuiet:
        o.quiet = true;
        break;
      case kVerbose:
        o.verbose = true;
        break;
      case kNoVerify:
        o.noVerify = true;
        break;
      case kDeep:
        o.deep = true;
        break;
      case kRepair:
        o.repair = true;
        break;
      case kDryRun:
        o.dryRun = true;
        break;
      case kCapacity:
        o.capacity = true;
        break;
      case kNoHistory:
        o.noHistory = true;
        break;
      case kHistoryGaps:
        o.historyGaps = true;
        break;
      case kForce:
        o.force = true;
        break;
      case kMask:
        o.mask = value;
        break;
      case kOut:
        o.out = value;
        break;
      case kFormat:
        o.format = value;
        break;
      case kSet:
        o.set = value;
        break;
      case kClear:
        o.clear = true;
        break;
      case kIndexed:
        o.indexed = true;
        break;
      case kFrames:
        o.frames = true;
        break;
      case kTransparent:
        o.transparent = true;
        break;
      case kScale:
        if (!ParseNumber(value, 1, kMaxIconScale, o.scale))
          fail("--scale takes a whole number from 1 to " + std::to_string(kMaxIconScale) +
               ", not " + Quoted(value));
        break;
      case kFrom:
        o.from.push_back(value);
        break;
      case kRegion:
        o.region = value;
        break;
      case kProductCode:
        o.productCode = value;
        break;
      case kIdentifier:
        o.identifier = value;
        break;
      case kName:
        o.name = value;
        break;
      case kOutDir:
        o.outDir = value;
        break;
      case kAll:
        o.all = true;
        break;
      case kDevice:
        if (value != "auto" && !card::IsCardDeviceForm(value))
          fail("--device takes " + std::string(card::kCardDeviceForms) + ", or auto; not " +
               Quoted(value));
        o.device = value;
        break;
      case kRetries:
        if (!ParseNumber(value, 0, 1000, o.retries))
          fail("--retries takes a number from 0 to 1000, not " + Quoted(value));
        break;
      case kEntryB: {
        int entry = 0;
        if (!ParseNumber(value, 1, 15, entry))
          fail("--entry-b takes an entry number from 1 to 15, not " + Quoted(value));
        else
          o.entryB = static_cast<std::uint8_t>(entry);
        break;
      }
      case kEntry: {
        int entry = 0;
        if (!ParseNumber(value, 1, 15, entry))
          fail("--entry takes an entry number from 1 to 15, not " + Quoted(value));
        else
          o.entries.push_back(static_cast<std::uint8_t>(entry));
        break;
      }
    }
  }
  if (o.help) {
    result.error.clear();  // the help is wanted, whatever else is wrong
    return result;
  }

  if (o.operands.size() < command->row->minOperands) {
    fail(o.command + " needs " +
         (command->row->minOperands == 1
              ? std::string("an operand")
              : std::to_string(command->row->minOperands) + " operands") +
         " (mekoru-cli " + o.command + " --help)");
  } else if (o.operands.size() > command->row->maxOperands) {
    fail("too many operands for " + o.command + ": " +
         Quoted(o.operands[command->row->maxOperands]));
  }
  if (command->row->check) fail(command->row->check(o));
  return result;
}

}  // namespace cli
