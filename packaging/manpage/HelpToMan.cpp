// Writes the manual page of mekoru-cli from its own help texts: "mekoru-cli --help" and, for
// every command its "Commands:" list names, "mekoru-cli COMMAND --help". So the page always
// says what the program says.
//
// Usage: mekoru_help2man PROGRAM OUTPUT NAME-LINE SOURCE
//   PROGRAM    the mekoru-cli to ask
//   OUTPUT     the page to write (roff, man macros)
//   NAME-LINE  the short description of the NAME section
//   SOURCE     the footer's source, e.g. "Mekoru 1.1"
//
// The help texts are read in this shape: blocks separated by blank lines; a block that begins
// "Usage: " is a synopsis (further lines indented); a one-line heading ending in ':' followed by
// indented lines, or indented lines alone, is a list whose items start two blanks in and whose
// descriptions start at one column (a longer term may leave a single blank before it, or take a
// line of its own); a block that begins "Exit status:" is the exit status; anything else is a
// paragraph.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Running the program

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The standard output of program run with args; nullopt (with a reason on standard error) when
// it cannot be run or does not exit with status 0.
std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe(fds) != 0) {
    std::fprintf(stderr, "mekoru_help2man: pipe: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  std::vector<std::string> storage{program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "mekoru_help2man: fork: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  if (pid == 0) {
    ::dup2(writeEnd.get(), STDOUT_FILENO);
    ::close(readEnd.get());
    ::close(writeEnd.get());
    ::execv(program.c_str(), argv.data());
    std::fprintf(stderr, "mekoru_help2man: %s: %s\n", program.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  writeEnd.Close();
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line = program;
    for (const std::string& a : args) line += " " + a;
    std::fprintf(stderr, "mekoru_help2man: \"%s\" failed\n", line.c_str());
    return std::nullopt;
  }
  return output;
}

// ---------------------------------------------------------------------------------------------
// Reading a help text

struct Item {
  std::string term;
  std::vector<std::string> description;  // lines, blanks trimmed
};

struct Block {
  enum class Kind { Usage, Paragraph, List, ExitStatus };
  Kind kind;
  std::string heading;              // List: the heading without its ':' ("" none)
  std::vector<std::string> lines;   // Usage, Paragraph, ExitStatus: lines, blanks trimmed
  std::vector<Item> items;          // List
};

std::size_t Indent(std::string_view line) {
  const std::size_t n = line.find_first_not_of(' ');
  return n == std::string_view::npos ? line.size() : n;
}

std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The column where the descriptions of a list start: the one most lines agree on, counting the
// text after a run of two or more blanks on item lines and the indentation of further lines.
std::size_t DescriptionColumn(const std::vector<std::string>& lines) {
  std::map<std::size_t, int> votes;
  for (const std::string& line : lines) {
    const std::size_t indent = Indent(line);
    if (indent > 2) {
      ++votes[indent];
      continue;
    }
    const std::size_t gap = line.find("  ", indent);
    if (gap == std::string::npos) continue;
    const std::size_t text = line.find_first_not_of(' ', gap);
    if (text != std::string::npos) ++votes[text];
  }
  std::size_t best = 0;
  int bestVotes = 0;
  for (const auto& [column, count] : votes)
    if (count > bestVotes) best = column, bestVotes = count;
  return best;
}

std::vector<Item> ParseItems(const std::vector<std::string>& lines) {
  const std::size_t column = DescriptionColumn(lines);
  std::vector<Item> items;
  for (const std::string& line : lines) {
    const std::size_t indent = Indent(line);
    if (indent > 2 && !items.empty()) {
      items.back().description.push_back(Trim(line));
      continue;
    }
    Item item;
    if (column > indent && line.size() > column && line[column - 1] == ' ' && line[column] != ' ') {
      item.term = Trim(std::string_view(line).substr(0, column));
      item.description.push_back(Trim(std::string_view(line).substr(column)));
    } else {
      item.term = Trim(line);
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<Block> ParseHelp(const std::string& text) {
  std::vector<std::vector<std::string>> chunks(1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) {
      if (!chunks.back().empty()) chunks.emplace_back();
    } else {
      chunks.back().push_back(line);
    }
  }
  if (chunks.back().empty()) chunks.pop_back();

  std::vector<Block> blocks;
  for (const std::vector<std::string>& chunk : chunks) {
    Block block{};
    const std::string& first = chunk.front();
    const bool restIndented = chunk.size() > 1 && Indent(chunk[1]) > 0;
    if (StartsWith(first, "Usage: ")) {
      block.kind = Block::Kind::Usage;
      std::string usage = first.substr(7);
      for (std::size_t i = 1; i < chunk.size(); ++i) usage += " " + Trim(chunk[i]);
      block.lines.push_back(Trim(usage));
    } else if (Indent(first) > 0) {
      block.kind = Block::Kind::List;
      block.items = ParseItems(chunk);
    } else if (first.back() == ':' && restIndented) {
      block.kind = Block::Kind::List;
      block.heading = first.substr(0, first.size() - 1);
      block.items = ParseItems(std::vector<std::string>(chunk.begin() + 1, chunk.end()));
    } else {
      block.kind = StartsWith(first, "Exit status:") ? Block::Kind::ExitStatus : Block::Kind::Paragraph;
      for (const std::string& l : chunk) block.lines.push_back(Trim(l));
      if (block.kind == Block::Kind::ExitStatus) block.lines.front() = Trim(block.lines.front().substr(12));
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// ---------------------------------------------------------------------------------------------
// Writing roff

// Text in roff: backslashes and minus signs escaped.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

// A text line made of escaped text: a leading control character made harmless.
std::string Guard(std::string out) {
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
  return out;
}

// A synopsis or list term: names and options bold, placeholders (upper-case words) italic,
// brackets, "|" and "..." roman.
std::string FormatTerm(std::string_view term) {
  std::string out;
  std::istringstream words{std::string(term)};
  std::string word;
  bool firstWord = true;
  while (words >> word) {
    if (!firstWord) out += ' ';
    firstWord = false;
    std::size_t b = 0;
    std::size_t e = word.size();
    while (b < e && (word[b] == '[' || word[b] == '{')) ++b;
    while (e > b && (word[e - 1] == ']' || word[e - 1] == '}' || word[e - 1] == ',')) --e;
    const std::string core = word.substr(b, e - b);
    out += Escape(word.substr(0, b));
    if (core.empty() || core == "..." || core == "|") {
      out += Escape(core);
    } else if (core.front() >= 'A' && core.front() <= 'Z') {
      out += "\\fI" + Escape(core) + "\\fR";
    } else {
      out += "\\fB" + Escape(core) + "\\fR";
    }
    out += Escape(word.substr(e));
  }
  return out;
}

void WriteLines(std::ostream& out, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) out << Guard(Escape(l)) << "\n";
}

void WriteItems(std::ostream& out, const std::vector<Item>& items) {
  for (const Item& item : items) {
    out << ".TP\n" << Guard(FormatTerm(item.term)) << "\n";
    WriteLines(out, item.description);
  }
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct Command {
  std::string name;
  std::vector<Block> help;
};

std::string Page(const std::string& program, const std::vector<Block>& top,
                 const std::vector<Command>& commands, const std::string& nameLine,
                 const std::string& source) {
  std::ostringstream out;
  out << ".\\\" Generated from the help texts of " << program << "; do not edit.\n";
  out << ".TH " << Escape(Upper(program)) << " 1 \"\" \"" << Escape(source) << "\" \"User Commands\"\n";
  out << ".SH NAME\n" << Escape(program) << " \\- " << Escape(nameLine) << "\n";

  out << ".SH SYNOPSIS\n";
  bool firstUsage = true;
  auto usage = [&](const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
      if (b.kind != Block::Kind::Usage) continue;
      if (!firstUsage) out << ".br\n";
      firstUsage = false;
      out << Guard(FormatTerm(b.lines.front())) << "\n";
    }
  };
  usage(top);
  for (const Command& c : commands) usage(c.help);

  out << ".SH DESCRIPTION\n";
  for (const Block& b : top) {
    if (b.kind != Block::Kind::Paragraph) continue;
    out << ".PP\n";
    WriteLines(out, b.lines);
  }

  if (!commands.empty()) {
    out << ".SH COMMANDS\n";
    for (const Command& c : commands) {
      out << ".SS " << Escape(c.name) << "\n";
      for (const Block& b : c.help) {
        switch (b.kind) {
          case Block::Kind::Usage:
            out << ".PP\n" << Guard(FormatTerm(b.lines.front())) << "\n";
            break;
          case Block::Kind::Paragraph:
          case Block::Kind::ExitStatus:
            out << ".PP\n";
            WriteLines(out, b.lines);
            break;
          case Block::Kind::List:
            if (!b.heading.empty()) out << ".PP\n" << Guard(Escape(b.heading)) << ":\n";
            WriteItems(out, b.items);
            break;
        }
      }
    }
  }

  bool optionsOpen = false;
  for (const Block& b : top) {
    if (b.kind != Block::Kind::List || b.heading == "Commands") continue;
    if (!optionsOpen) out << ".SH OPTIONS\n";
    optionsOpen = true;
    if (!b.heading.empty() && b.heading != "Options") out << ".PP\n" << Guard(Escape(b.heading)) << ":\n";
    WriteItems(out, b.items);
  }

  for (const Block& b : top) {
    if (b.kind != Block::Kind::ExitStatus) continue;
    out << ".SH \"EXIT STATUS\"\n";
    WriteLines(out, b.lines);
  }
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PROGRAM OUTPUT NAME-LINE SOURCE\n", argc > 0 ? argv[0] : "mekoru_help2man");
    return 2;
  }
  const std::string program = argv[1];
  const std::string output = argv[2];
  std::string name = program.substr(program.find_last_of('/') + 1);

  const std::optional<std::string> topText = Run(program, {"--help"});
  if (!topText) return 1;
  const std::vector<Block> top = ParseHelp(*topText);

  std::vector<Command> commands;
  for (const Block& b : top) {
    if (b.kind != Block::Kind::List || b.heading != "Commands") continue;
    for (const Item& item : b.items) {
      const std::string command = item.term.substr(0, item.term.find(' '));
      const std::optional<std::string> text = Run(program, {command, "--help"});
      if (!text) return 1;
      commands.push_back({command, ParseHelp(*text)});
    }
  }
  if (commands.empty()) {
    std::fprintf(stderr, "mekoru_help2man: no \"Commands:\" list in \"%s --help\"\n", program.c_str());
    return 1;
  }

  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << Page(name, top, commands, argv[3], argv[4]);
  file.close();
  if (!file) {
    std::fprintf(stderr, "mekoru_help2man: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
