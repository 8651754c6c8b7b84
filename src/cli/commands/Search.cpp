// mekoru-cli search DIR [PATTERN]: the saves in image files, found by title.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card/ImageFormats.h"
#include "cli/HitOutput.h"
#include "cli/Json.h"
#include "cli/SjisInput.h"
#include "cli/commands/Command.h"
#include "cli/commands/CommandRun.h"
#include "core/FoldedMatch.h"
#include "core/SaveSearch.h"
#include "platform/Messages.h"
#include "platform/SjisText.h"

namespace cli {
namespace {

constexpr std::string_view kSearchHelp =
    R"HELP(Usage: mekoru-cli search DIR [PATTERN] [--fold] [--recursive] [--mask MASK] [--json | --json-lines]

The search of the window's search page. Lists the files of directory DIR that match MASK (default
"*.ps"; several masks separated by ";", letters without regard to case; hidden files are not
listed), loads each as a card image and prints every directory entry whose title matches PATTERN,
as "TITLE<tab>FILE", in search order. FILE is the file's name; with --recursive, its path.
The hits of each file are written as soon as the file has been searched.

PATTERN (default "*") matches where it occurs anywhere in the title: "*" stands for any run of
bytes, "?" for one byte; letters are told apart by case. It is taken as UTF-8 and matched as
Shift-JIS bytes, in which a Japanese character is two bytes. An empty PATTERN matches every
non-empty title. A continuation block's title is "(Link With N)", N its first block; it is found
only when N is the lower entry number, since the entries are read in order.

With --fold (-i) PATTERN matches as it is typed: by characters, "?" being one character (a
two-byte one too); letters without regard to case; full-width letters, digits and symbols
("ＳＴＡＧＥ １") as their ASCII forms, half-width katakana ("ｽﾃｰｼﾞ") as full-width ones.

Files that are not card images are reported with the loader's message and passed over; with the
mask "*" every file is tried and those whose content is no card image or save of a layout read
(see "mekoru-cli --help") are passed over without a word. When no file matched MASK, "no file
matched MASK" is said; when files were searched and nothing matched, "Title Not Matched".

With --recursive, a directory below DIR that cannot be read is named on standard error with the
system's reason ("cannot read directory DIR/sub: Permission denied; the files in it were not
searched"), and the others are searched.

Exit status: 0 a title matched (and every directory was read); 1 no title matched, no file
matched MASK, or a directory below DIR could not be read (the titles found are listed all the
same); 2 the command line is wrong; 3 DIR could not be searched.

  -i, --fold      match case- and width-folded, by characters (see above)
  --recursive     search DIR and every directory below it (not hidden ones, no symbolic links
                  to directories)
  --mask MASK     the file mask (default "*.ps"); "*" takes every file whose content is a card
  --json          one JSON document: an array of {"title", "file"} objects
  --json-lines    one {"title", "file"} JSON object on each line
)HELP";

// Passes every box on with the file it concerns in front of its text ("FILE: text"), unless
// the text names the file already (the system's own texts do).
class FileMessages final : public platform::Messages {
 public:
  explicit FileMessages(platform::Messages& inner) : inner_(inner) {}
  bool Show(platform::BoxKind kind, const std::string& text) override {
    return inner_.Show(
        kind, file.empty() || text.find(file) != std::string::npos ? text : file + ": " + text);
  }
  std::string file;

 private:
  platform::Messages& inner_;
};

int Search(CommandRun& run) {
  const CliOptions& o = run.o;
  const std::string& dir = o.operands[0];
  std::string pattern;
  const std::string typed = o.operands.size() > 1 ? o.operands[1] : std::string(kDefaultSearch);
  if (!ToShiftJis(typed, pattern))
    return run.UsageError("search: PATTERN holds a character that Shift-JIS has no bytes for: " +
                          CharacterWithoutShiftJis(typed));
  const std::string mask = o.mask.value_or(kDefaultMask);

  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    const std::string why =
        ec ? ec.message()
           : std::string(std::strerror(std::filesystem::exists(dir) ? ENOTDIR : ENOENT));
    run.Fail("cannot search " + dir + ": " + why);
    return kExitUnreadable;
  }
  if (::access(dir.c_str(), R_OK | X_OK) != 0) {
    run.Fail("cannot search " + dir + ": " + std::strerror(errno));
    return kExitUnreadable;
  }

  // The tree is walked while it is searched, so the first files are searched at once and
  // nothing grows with the number of files; one directory's list is made whole (it is sorted).
  std::optional<platform::SortedTreeWalk> walk;
  std::vector<std::string> list;
  // A directory below DIR that cannot be read is named, and the others are searched.
  std::size_t unreadable = 0;
  if (o.recursive) {
    walk.emplace(dir, mask, true);
    walk->OnUnreadableDirectory([&run, &unreadable](const std::string& path, int error) {
      ++unreadable;
      run.console.Line("mekoru-cli: search: cannot read directory " + path + ": " +
                       std::strerror(error) + "; the files in it were not searched");
    });
  } else
    list = platform::ListMatchingFiles(dir, mask);

  // Each file's hits are put together once the file has been judged and handed to the output
  // at once: on a terminal they are written then, into a pipe or a file gathered for a moment
  // (HitOutput). Nothing else is kept (--json's document is written as it goes as well).
  std::size_t hits = 0;
  std::string lines;
  HitOutput output(run.out, run.env.stdoutIsTerminal, run.env.gatherDelay);
  // --json's "[" goes out with the first hit (the first piece is written at once).
  if (o.json) lines = "[";
  core::SearchHooks hooks;
  // The mask "*" takes every file, and of those the card images and saves, by their content.
  hooks.passOverOtherFiles = platform::TakesEveryFile(mask);
  // Nothing is written: a file that may only be read is searched as well.
  hooks.openFor = card::OpenFor::kReadingOnly;
  std::optional<core::FoldedTitleMatcher> folded;
  if (o.fold) {
    folded.emplace(pattern);
    hooks.match = [&folded](std::string_view title) { return folded->Matches(title); };
  }
  // A file's hits share its name, written as JSON once.
  std::string fileJson;
  std::string title;
  hooks.onHit = [&](const core::SearchHit& hit) {
    if (o.json || o.jsonLines) {
      if (fileJson.empty()) fileJson = JsonString(hit.file);
      // The object JsonLine makes of {"title", "file"}.
      if (o.json) lines += hits == 0 ? "\n  " : ",\n  ";
      title.clear();
      platform::AppendShiftJis(title, hit.title);
      lines += "{\"title\": ";
      AppendJsonString(lines, title);
      lines += ", \"file\": ";
      lines += fileJson;
      lines += '}';
      if (o.jsonLines) lines += '\n';
    } else {
      platform::AppendShiftJis(lines, hit.title);
      lines += '\t';
      lines += hit.file;
      lines += '\n';
    }
    ++hits;
  };
  std::size_t handed = 0;
  hooks.onFileDone = [&] {
    if (hits == handed) return;
    handed = hits;
    output.Add(lines);
  };
  // The document stays whole when an error ends the search: it holds the hits before it.
  const auto endDocument = [&] {
    if (o.json) lines += hits == 0 ? "]\n" : "\n]\n";
    output.Add(lines);
    output.Flush();
  };
  std::size_t files = 0;
  {
    // The loader's messages say which file they are about.
    FileMessages named(run.messages);
    hooks.onFile = [&named, &dir, &files, &fileJson](std::string_view entry) {
      named.file = platform::EntryPath(dir, std::string(entry));
      fileJson.clear();
      ++files;
    };
    const platform::ScopedMessages installed(named);
    // The files are read one after the other on this thread: threads reading ahead would end
    // the search sooner from the page cache but take half as much processor time again, and
    // from the disk, which reads ahead by itself, they hardly gain.
    try {
      if (walk)
        core::SearchFiles(*walk, dir, pattern, hooks, 0);
      else if (!list.empty())
        core::SearchFiles(list, dir, pattern, hooks, 0);
    } catch (...) {
      endDocument();
      throw;
    }
  }
  if (files > 0 && hits == 0) platform::messages().Plain("Title Not Matched");
  endDocument();
  if (files == 0) run.console.Line("mekoru-cli: search: no file matched " + mask);
  // As grep does: a search that found nothing has failed; so has one that could not search
  // every directory, whatever it found.
  return hits > 0 && unreadable == 0 ? kExitOk : kExitFailed;
}

std::string CheckLine(CliOptions& o) {
  if (o.json && o.jsonLines) return "--json and --json-lines cannot be given together";
  return {};
}

}  // namespace

const Command kSearchCommand = {
    .name = "search",
    .synopsis = "DIR [PATTERN] [-i] [--recursive] [--mask MASK] [--json | --json-lines]",
    .summary = "find the saves in image files by title",
    .minOperands = 1,
    .maxOperands = 2,
    .options = kFold | kRecursive | kMask | kJson | kJsonLines,
    .help = kSearchHelp,
    .run = Search,
    .check = CheckLine,
};

}  // namespace cli
