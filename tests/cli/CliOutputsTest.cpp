// What a command's output file may be: an ordinary file is replaced whole and a new name made,
// through a link as well (the link stays); a FIFO, a device node, a socket and a directory, or a
// link to one, are refused before the input or the card is touched and stay as they are. A
// read-only image is refused for every user, root too, and the virtual card's own image is
// refused as an output of a command that uses that card.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CliTestSupport.h"

namespace {

using clitest::Fixture;
using clitest::Lines;
using testsupport::CardBuilder;
namespace fs = std::filesystem;

enum class Kind : std::uint8_t { Regular, New, Fifo, CharDevice, Socket, Directory };

const char* Name(Kind k) {
  switch (k) {
    case Kind::Regular:
      return "regular file";
    case Kind::New:
      return "new name";
    case Kind::Fifo:
      return "FIFO";
    case Kind::CharDevice:
      return "character device";
    case Kind::Socket:
      return "socket";
    case Kind::Directory:
      return "directory";
  }
  return "?";
}

// Makes a file of the kind at path (nothing for a new name); false when this user cannot.
bool Make(Kind k, const std::string& path) {
  switch (k) {
    case Kind::Regular:
      CardBuilder::WriteFile(path, {'o', 'l', 'd'});
      return true;
    case Kind::New:
      return true;
    case Kind::Fifo:
      return ::mkfifo(path.c_str(), 0644) == 0;
    case Kind::CharDevice:
      return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // as /dev/null
    case Kind::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof(address.sun_path)) return false;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      const bool bound =
          ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
      ::close(fd);
      return bound;
    }
    case Kind::Directory:
      return fs::create_directory(path);
  }
  return false;
}

fs::file_type TypeOf(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

TEST(CliOutputs, EveryKindOfOutputEveryWritingCommand) {
  struct Command {
    const char* name;
    std::vector<std::string> args;  // OUT, IN, CARD stand for the output, an image, the device
    bool card;                      // the command reads the card
  };
  const std::vector<Command> commands = {
      {"make-sample", {"make-sample", "OUT"}, false},
      {"convert", {"convert", "IN", "OUT", "--format", "raw"}, false},
      // (a file that holds no picture, as "old" here, icon replaces with --force only)
      {"icon", {"icon", "IN", "--entry", "1", "--out", "OUT", "--force"}, false},
      {"format", {"format", "OUT"}, false},
      {"backup", {"backup", "OUT", "--device", "CARD"}, true},
      {"convert from the card",
       {"convert", "card", "OUT", "--format", "raw", "--device", "CARD"},
       true},
  };
  const std::vector<Kind> kinds = {Kind::Regular,    Kind::New,    Kind::Fifo,
                                   Kind::CharDevice, Kind::Socket, Kind::Directory};
  for (const Command& command : commands) {
    for (const Kind kind : kinds) {
      for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(std::string(command.name) + " to a " + (throughLink ? "link to a " : "") +
                     Name(kind));
        Fixture run;
        CardBuilder sample;
        sample.AddSave({.entries = {1}, .title = "A SAVE", .iconFrames = 1});
        sample.WriteRaw(run.File("in.mcr"));
        sample.WriteRaw(run.File("card.mcr"));
        int opened = 0;
        run.env.openPort = [&opened](
                               const std::string&,
                               const card::TLinkSettings&) -> std::unique_ptr<platform::PortIO> {
          ++opened;
          return nullptr;  // the virtual card as the device names it
        };
        const std::string target = run.File("target");
        if (!Make(kind, target)) {
          ASSERT_NE(::geteuid(), 0u) << "root can make every kind";
          continue;  // only root makes device nodes
        }
        const std::string out = throughLink ? run.File("link") : target;
        if (throughLink) fs::create_symlink(target, out);

        std::vector<std::string> args;
        for (const std::string& a : command.args)
          args.push_back(a == "OUT"    ? out
                         : a == "IN"   ? run.File("in.mcr")
                         : a == "CARD" ? "virtual:" + run.File("card.mcr")
                                       : a);
        const clitest::Result r = run(args);
        const bool written = kind == Kind::Regular || kind == Kind::New;
        if (written) {
          EXPECT_EQ(r.status, cli::kExitOk) << r;
          EXPECT_EQ(TypeOf(target), fs::file_type::regular);
          EXPECT_NE(CardBuilder::ReadFile(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        } else {
          EXPECT_EQ(r.status, cli::kExitFailed) << r;
          const std::string why = kind == Kind::Directory
                                      ? out + " is a directory"
                                      : out + " is not an ordinary file; nothing was done";
          EXPECT_EQ(Lines(r.err), std::vector<std::string>{"mekoru-cli: " + args[0] + ": " + why})
              << r;
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(opened, 0) << "the card was not to be touched";
          const fs::file_type before = kind == Kind::Fifo         ? fs::file_type::fifo
                                       : kind == Kind::CharDevice ? fs::file_type::character
                                       : kind == Kind::Socket     ? fs::file_type::socket
                                                                  : fs::file_type::directory;
          EXPECT_EQ(TypeOf(target), before);
        }
        if (throughLink) {
          EXPECT_EQ(TypeOf(out), fs::file_type::symlink);
        }
        if (command.card && written) {
          EXPECT_EQ(opened, 1);
        }
      }
    }
  }
}

// A FIFO is never written however it is reached: the platform's whole-file write refuses it too
// (a command that names no output of its own, a FIFO put there after the check).
TEST(CliOutputs, AWholeFileWriteRefusesAFifo) {
  testsupport::TempDir dir;
  const std::string fifo = dir.File("p");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  try {
    platform::WriteFileAtomically(fifo, std::string_view("bytes"));
    ADD_FAILURE() << "a FIFO was written";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(std::string(e.what()), fifo + " is not an ordinary file");
  }
  EXPECT_EQ(TypeOf(fifo), fs::file_type::fifo);
}

// A read-only image (no write permission bit) is refused as the output or the target of every
// writing command, for every user, with the hint; the virtual card treats it the same.
TEST(CliOutputs, AReadOnlyImageIsWriteProtectedForEveryUser) {
  Fixture run;
  const std::string image = run.File("ro.mcr");
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "KEPT"});
  card.WriteRaw(image);
  card.WriteRaw(run.File("in.mcr"));
  ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
  const std::string why =
      image + " is read-only (chmod u+w " + image + " lets it be written); nothing was done";
  const std::vector<std::vector<std::string>> commands = {
      {"delete", image, "--entry", "1"},
      {"copy", run.File("in.mcr"), image, "--entry", "1"},
      {"format", image},
      {"make-sample", image},
      {"convert", run.File("in.mcr"), image, "--format", "raw"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{"mekoru-cli: " + args[0] + ": " + why});
    EXPECT_EQ(CardBuilder::ReadFile(image), card.RawBytes());
  }
}

// The virtual card's own image as the output of a command that uses the card is refused at once
// with that reason (not after a wait for the card's lock, as a file another writer holds).
TEST(CliOutputs, TheVirtualCardsOwnImageIsRefusedAsAnOutput) {
  Fixture run;
  const std::string image = run.File("self.mcr");
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "ON THE CARD"});
  card.WriteRaw(image);
  const std::string device = "virtual:" + image;
  const std::string why =
      " is the image of the virtual card the command uses (" + device + "); nothing was done";
  fs::create_symlink(image, run.File("alias.mcr"));
  const std::vector<std::vector<std::string>> commands = {
      {"backup", image, "--device", device},
      {"backup", run.File("alias.mcr"), "--device", device},
      {"copy", "card", image, "--entry", "1", "--device", device},
      {"icon", "card", "--entry", "1", "--out", image, "--device", device},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const clitest::Result r = run(args);
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    const std::string out = args[0] == "icon" ? image : args[1] == "card" ? image : args[1];
    std::string line = "mekoru-cli: " + args[0] + ": ";
    line += out;
    line += why;
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{line});
    EXPECT_EQ(CardBuilder::ReadFile(image), card.RawBytes());
  }
}

// An output that cannot be created says why before any work: a directory that is not there, a
// name longer than the file system takes.
TEST(CliOutputs, AnOutputThatCannotBeCreatedSaysWhy) {
  Fixture run;
  const std::string missing = run.File("missing");
  const std::string longName = run.File(std::string(300, 'x') + ".mcr");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing + "/out.mcr",
       "cannot create files in " + missing + ": No such file or directory; nothing was done"},
      {longName, "cannot create " + longName + ": File name too long; nothing was done"},
  };
  for (const auto& [out, why] : cases) {
    SCOPED_TRACE(why);
    const clitest::Result r = run({"make-sample", out});
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_EQ(Lines(r.err), std::vector<std::string>{"mekoru-cli: make-sample: " + why});
  }
}

}  // namespace
