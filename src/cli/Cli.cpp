#include "cli/Cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>

#include "cli/CliArgs.h"
#include "cli/CliMessages.h"
#include "cli/Console.h"
#include "cli/StandardStreams.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "core/SettingsFile.h"
#include "core/WriteHistory.h"
#include "platform/AppPaths.h"
#include "platform/Messages.h"

namespace cli {

namespace {

constexpr const char* kVersion = "1.1";

}  // namespace

Environment Environment::FromProcess() {
  Environment env;
  env.stderrIsTerminal = ::isatty(STDERR_FILENO) == 1;
  env.stdoutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  env.paths = platform::PathEnvironment::FromProcess();
  return env;
}

int FinishOutput(std::ostream& out, std::ostream& err, int status) {
  // A write that failed before is tried once more, for the system's reason.
  const bool failedBefore = out.fail();
  out.clear();
  errno = 0;
  out.flush();
  if (!out.fail() && !failedBefore) return status;
  const int error = errno;
  if (error != EPIPE)
    err << "mekoru-cli: cannot write to standard output: "
        << (error != 0 ? std::strerror(error) : "the write failed") << '\n';
  return status == kExitOk ? kExitFailed : status;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Environment& env) {
  const ParsedArgs parsed = ParseArgs(args);
  if (!parsed.error.empty()) {
    err << "mekoru-cli: " << parsed.error << '\n';
    return kExitUsage;
  }
  const CliOptions& o = parsed.options;
  if (o.help) {
    out << HelpText(o.command);
    return kExitOk;
  }
  if (o.version) {
    out << "mekoru-cli " << kVersion << '\n';
    return kExitOk;
  }

  Console console(err, env.stderrIsTerminal && !o.quiet);
  CliMessages messages(console, o.retries, o.yes);
  const platform::ScopedMessages installed(messages);
  const Command* command = FindCommand(o.command);
  if (!command) {
    console.Line("mekoru-cli: unknown command '" + o.command + "'");
    return kExitUsage;
  }
  // A command that records says what it changed in its entry: its own lines.
  const bool records = !o.noHistory && command->writes && command->writes(o);
  std::ostringstream said;
  CommandRun run(o, records ? said : out, console, messages, env);
  run.SetStandardOutput(out);
  // "-" is standard input where a whole file is read; a file changed in place cannot be it.
  if (command->inPlaceOperand >= 0 && command->writes && command->writes(o) &&
      static_cast<std::size_t>(command->inPlaceOperand) < o.operands.size() &&
      IsStandardStream(o.operands[static_cast<std::size_t>(command->inPlaceOperand)])) {
    console.Line("mekoru-cli: " + o.command +
                 ": - (standard input) cannot be changed in place; write it into a file first "
                 "(mekoru-cli convert - FILE)");
    return kExitUsage;
  }
  std::optional<core::WriteHistory> history;
  std::optional<core::HistoryRecorder> recorder;
  if (records) {
    history.emplace(core::ReadHistorySettings(SettingsPath(env)));
    if (history->Enabled()) {
      recorder.emplace(*history, o.command);
      recorder->allowGaps = o.historyGaps;
      recorder->HookFiles();
      run.SetRecorder(&*recorder);
    }
  }
  int status = kExitFailed;
  try {
    status = command->run(run);
  } catch (const std::exception& e) {
    console.Line("mekoru-cli: " + o.command + ": " + e.what());
  }
  if (recorder) {
    std::string words = run.HistoryWords() ? *run.HistoryWords() : said.str();
    while (words.ends_with('\n')) words.pop_back();
    for (std::size_t at = words.find('\n'); at != std::string::npos; at = words.find('\n', at))
      words.replace(at, 1, "; ");
    // A file the failed command left as it was has nothing to undo: its entry goes.
    if (status != kExitOk) recorder->DropFilesLeftAsTheyWere();
    if (status != kExitOk) words = "failed part way" + (words.empty() ? "" : ": " + words);
    recorder->Finish(words);
    if (status != kExitOk && recorder->UnreadableFrames() > 0 && !o.historyGaps)
      console.Line("mekoru-cli: " + o.command + ": " +
                   std::to_string(recorder->UnreadableFrames()) +
                   " frames of the card could not be read first, so this write could not be "
                   "undone in full; --history-gaps writes anyway");
  }
  out << said.str();
  return status;
}

}  // namespace cli
