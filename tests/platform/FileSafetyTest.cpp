// Writes that other users, other writers, kills and odd files cannot turn against the user:
// the protected-links rule, owners kept, temporary files, the writer's lock, FIFOs and devices
// where a file is expected, and writes interrupted by signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/ProfileFile.h"
#include "support/IoErrorText.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::BinaryFile;
using testsupport::IoErrorText;
using namespace std::chrono_literals;

constexpr uid_t kOtherUser = 4321;
constexpr gid_t kOtherGroup = 4322;

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// In a sticky directory that everyone may write to, a link is written through only when it is
// the writer's own or the directory owner's: a link another user planted there is refused and
// the file it names stays as it was.
TEST(ProtectedLinks, AtomicWriteFollowsOnlyLinksTheRuleAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links to another user";
  testsupport::TempDir dir;
  const std::string victim = dir.File("victim.mcr");

  struct Case {
    const char* name;
    mode_t dirMode;
    uid_t dirOwner;
    uid_t linkOwner;
    bool refused;
  } const cases[] = {
      {"another user's link in a sticky shared directory", 01777, 0, kOtherUser, true},
      {"the directory owner's link", 01777, kOtherUser, kOtherUser, false},
      {"the writer's own link", 01777, kOtherUser + 1, 0, false},
      {"a shared directory that is not sticky", 0777, 0, kOtherUser, false},
      {"a sticky directory only its owner writes", 01755, 0, kOtherUser, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::WriteFileAtomically(victim, std::string_view("precious"));
    const std::string shared = dir.File("shared");
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.dirMode), 0);
    const std::string link = shared + "/card.mcr";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);

    const std::string error =
        IoErrorText([&] { platform::WriteFileAtomically(link, std::string_view("planted")); });
    if (c.refused) {
      EXPECT_EQ(error,
                "Permission denied: " + link + " is a link of another user in a shared directory");
      EXPECT_EQ(platform::ReadWholeFile(victim), "precious");
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(platform::ReadWholeFile(victim), "planted");
    }
    EXPECT_TRUE(fs::is_symlink(link)) << "the link itself is never replaced";
    fs::remove_all(shared);
  }
}

// Root rewriting another user's file leaves it theirs, with its permission bits.
TEST(WriteFileAtomically, RootKeepsTheOwnerAndGroupOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may keep a file another user's";
  testsupport::TempDir dir;
  const std::string path = dir.File("theirs.mcr");
  platform::WriteFileAtomically(path, std::string_view("old"));
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  platform::WriteFileAtomically(path, std::string_view("new"));
  const struct stat st = StatOf(path);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(platform::ReadWholeFile(path), "new");
}

// A writer killed in the middle of its write leaves no file behind: the file size limit ends
// the child with SIGXFSZ while it writes its temporary file.
TEST(WriteFileAtomically, AWriterKilledWhileWritingLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  platform::WriteFileAtomically(path, std::string_view("old"));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::vector<std::uint8_t> big(1 << 20, 0x42);
    try {
      platform::WriteFileAtomically(path, big);
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was to be killed while writing";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"card.mcr"});
  EXPECT_EQ(platform::ReadWholeFile(path), "old");
}

// Named temporary files (the way on file systems without unnamed ones) that a killed writer of
// this user left are removed by the next write of the same file; nothing else is touched.
TEST(WriteFileAtomically, RemovesOnlyOurOwnStaleTemporariesOfThatFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  platform::WriteFileAtomically(path, std::string_view("old"));
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(::getppid());

  struct Planted {
    std::string name;
    bool removed;
    bool otherOwner = false;
  };
  std::vector<Planted> planted = {
      {".card.mcr.tmp-" + dead + "-0-123", true},
      {".card.mcr.tmp-" + dead + "-7-99", true},
      {".card.mcr.tmp-" + alive + "-0-1", false},  // its writer still runs
      {".other.mcr.tmp-" + dead + "-0-1", false},  // another file's
      {".card.mcr.tmp-notapid", false},
      {"card.mcr.tmp-" + dead + "-0-1", false},  // not hidden: not one of ours
      // Named like ours but without the whole tail of PID-COUNT-RANDOM: not ours.
      {".card.mcr.tmp-" + dead, false},
      {".card.mcr.tmp-" + dead + "-", false},
      {".card.mcr.tmp-" + dead + "-0", false},
      {".card.mcr.tmp-" + dead + "-0-", false},
      {".card.mcr.tmp-" + dead + "--1", false},
      {".card.mcr.tmp-" + dead + "-x-1", false},
      {".card.mcr.tmp-" + dead + "-0-1x", false},
      {".card.mcr.tmp-" + dead + "-0-1-2", false},
      {".card.mcr.tmp-+" + dead + "-0-1", false},
  };
  if (::geteuid() == 0) planted.push_back({".card.mcr.tmp-" + dead + "-1-5", false, true});
  for (const Planted& p : planted) {
    platform::WriteFileAtomically(dir.File(p.name), std::string_view("x"));
    if (p.otherOwner) {
      ASSERT_EQ(::chown(dir.File(p.name).c_str(), kOtherUser, kOtherGroup), 0);
    }
  }
  platform::WriteFileAtomically(path, std::string_view("new"));
  for (const Planted& p : planted) EXPECT_EQ(!fs::exists(dir.File(p.name)), p.removed) << p.name;
  EXPECT_EQ(platform::ReadWholeFile(path), "new");
}

// A file whose name is as long as a directory entry allows, or nearly, is replaced as any other:
// the hidden name its temporary file takes beside it fits a directory entry too (with unnamed
// temporaries only for the instant before the rename, without them for the whole write), and
// one that a writer left behind when it was ended is removed by the next write of that file.
TEST(WriteFileAtomically, AFileWithALongNameIsReplacedThroughATemporaryNameThatFits) {
  testsupport::TempDir dir;
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  auto& seams = platform::WholeFileWriteSeamsForTests();
  for (const std::size_t length : {std::size_t{218}, std::size_t{250}, std::size_t{NAME_MAX}}) {
    for (const bool namedOnly : {false, true}) {
      SCOPED_TRACE(std::to_string(length) +
                   (namedOnly ? " bytes, named temporaries only" : " bytes, unnamed temporaries"));
      seams = {};
      seams.namedTemporariesOnly = namedOnly;
      const std::string name(length, 'b');
      const std::string path = dir.File(name);
      EXPECT_EQ(IoErrorText([&] { platform::WriteFileAtomically(path, std::string_view("old")); }),
                "");
      std::set<std::string> during;
      seams.beforePlacing = [&during, &dir](const std::string&) { during = Names(dir.Path()); };
      EXPECT_EQ(IoErrorText([&] { platform::WriteFileAtomically(path, std::string_view("new")); }),
                "");
      EXPECT_EQ(platform::ReadWholeFile(path), "new");
      EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
      if (!namedOnly) continue;
      during.erase(name);
      ASSERT_EQ(during.size(), 1u);
      const std::string temporary = *during.begin();
      EXPECT_EQ(temporary.front(), '.');
      EXPECT_LE(temporary.size(), std::size_t{NAME_MAX});
      // What a writer ended while it wrote this file would have left: the next write removes it.
      const std::string left =
          temporary.substr(0, temporary.find(".tmp-") + 5) + std::to_string(gone) + "-0-1";
      seams.beforePlacing = nullptr;
      platform::WriteFileAtomically(dir.File(left), std::string_view("x"));
      platform::WriteFileAtomically(path, std::string_view("again"));
      EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
      fs::remove(path);
    }
  }
  seams = {};
}

// Where the file system has no unnamed temporary files (FAT, NFS, sshfs), a file goes through a
// named one: a new file is put in place by a rename that replaces nothing, and is reported
// written; when another writer made the file meanwhile, that file is left alone and the write
// fails; an existing file is replaced. No temporary file stays in either case.
TEST(WriteNewFileAtomically, WithoutUnnamedTemporariesANewFileIsPutInPlaceOnlyWhereThereIsNone) {
  testsupport::TempDir dir;
  auto& seams = platform::WholeFileWriteSeamsForTests();
  seams.namedTemporariesOnly = true;
  std::vector<std::string> placed;
  seams.beforePlacing = [&placed](const std::string& target) {
    placed.push_back(Names(fs::path(target).parent_path().string()).size() == 1 ? "named" : "?");
  };
  const std::string path = dir.File("new.mcr");
  const std::vector<std::uint8_t> first = {'o', 'n', 'e'}, second = {'t', 'w', 'o'};
  EXPECT_EQ(IoErrorText([&] { platform::WriteNewFileAtomically(path, first); }), "");
  EXPECT_EQ(platform::ReadWholeFile(path), "one");
  EXPECT_EQ(placed, std::vector<std::string>{"named"});  // the temporary file had its name
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"new.mcr"});

  const std::string raced = dir.File("raced.mcr");
  bool theirsWritten = false;  // the other writer's own write passes here too
  seams.beforePlacing = [&raced, &theirsWritten](const std::string&) {
    if (std::exchange(theirsWritten, true)) return;
    platform::WriteFileAtomically(raced, std::string_view("theirs"));
  };
  EXPECT_EQ(IoErrorText([&] { platform::WriteNewFileAtomically(raced, second); }),
            "File exists: " + raced);
  EXPECT_EQ(platform::ReadWholeFile(raced), "theirs");

  seams.beforePlacing = nullptr;
  platform::WriteFileAtomically(path, std::string_view("three"));
  EXPECT_EQ(platform::ReadWholeFile(path), "three");
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"new.mcr", "raced.mcr"}));
  seams = {};
}

// With standard input closed, a file opened gets descriptor 0: reading, writing and whole-file
// writes work on it as on any other.
TEST(BinaryFile, DescriptorZeroIsAFileLikeAnyOther) {
  testsupport::TempDir dir;
  const int savedInput = ::dup(0);
  ASSERT_GE(savedInput, 0);
  ::close(0);
  std::string error;
  std::string contents;
  try {
    {
      BinaryFile file(dir.File("zero.mcr"), BinaryFile::Mode::CreateTruncate);
      file.WriteAt(0, "abc", 3);
      file.Sync();
      file.Close();
    }
    platform::WriteFileAtomically(dir.File("zero.mcr"), std::string_view("whole"));  // fd 0 too
    contents = platform::ReadWholeFile(dir.File("zero.mcr"));
  } catch (const platform::IoError& e) {
    error = e.what();
  }
  ASSERT_EQ(::dup2(savedInput, 0), 0);
  ::close(savedInput);
  EXPECT_EQ(error, "");
  EXPECT_EQ(contents, "whole");
}

// A new file is put in place only where there is none: one that is there is left alone.
TEST(WriteNewFileAtomically, LeavesAFileThatIsThereAlone) {
  testsupport::TempDir dir;
  const std::string path = dir.File("new.mcr");
  const std::vector<std::uint8_t> first = {'o', 'n', 'e'}, second = {'t', 'w', 'o'};
  platform::WriteNewFileAtomically(path, first);
  EXPECT_EQ(platform::ReadWholeFile(path), "one");
  EXPECT_EQ(IoErrorText([&] { platform::WriteNewFileAtomically(path, second); }),
            "File exists: " + path);
  EXPECT_EQ(platform::ReadWholeFile(path), "one");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"new.mcr"});
}

// Reading a whole file never waits on a FIFO and never reads a device without end; a file over
// the limit is refused.
TEST(ReadWholeFile, TakesOrdinaryFilesWithinTheLimitOnly) {
  testsupport::TempDir dir;
  const std::string fifo = dir.File("Mekoru.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string big = dir.File("big.ini");
  platform::WriteFileAtomically(big, std::string(2000, 'x'));
  const std::string zeroLink = dir.File("zero.ini");
  fs::create_symlink("/dev/zero", zeroLink);

  struct Case {
    std::string path;
    std::size_t limit;
    std::string error;
  } const cases[] = {
      {fifo, 1 << 20, "Not a regular file: " + fifo},
      {zeroLink, 1 << 20, "Not a regular file: " + zeroLink},
      {big, 1999, "File too large: " + big},
      {big, 2000, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IoErrorText([&] { platform::ReadWholeFile(c.path, c.limit); }), c.error);
  }
  // Opening a FIFO for writing with no reader fails at once instead of waiting for one.
  EXPECT_EQ(IoErrorText([&] { BinaryFile f(fifo, BinaryFile::Mode::CreateKeepWriteOnly); }),
            platform::IoError::FromErrno(ENXIO, fifo).what());
}

// A second writer waits for the first one's lock a bounded time, then gives up naming the file;
// one that gets the lock after the first writer replaced the file holds the new file's lock.
TEST(BinaryFile, OpenLockedKeepsWritersApart) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  platform::WriteFileAtomically(path, std::string_view("first"));

  {
    BinaryFile holder = BinaryFile::OpenLocked(path, BinaryFile::Mode::ReadWrite);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IoErrorText([&] { BinaryFile::OpenLocked(path, BinaryFile::Mode::ReadOnly, 150ms); }),
              path + " is in use by another writer");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  }
  // Released: the next writer gets it at once.
  EXPECT_EQ(IoErrorText([&] { BinaryFile::OpenLocked(path, BinaryFile::Mode::ReadOnly, 0ms); }),
            "");

  // The first writer replaces the file while the second waits on the old one.
  std::optional<BinaryFile> holder(BinaryFile::OpenLocked(path, BinaryFile::Mode::ReadOnly));
  std::thread first([&] {
    std::this_thread::sleep_for(100ms);
    platform::WriteFileAtomically(path, std::string_view("second"));
    holder.reset();
  });
  BinaryFile waiter = BinaryFile::OpenLocked(path, BinaryFile::Mode::ReadOnly, 5s);
  first.join();
  EXPECT_TRUE(waiter.IsAt(path)) << "the lock is on the file the path names now";
  std::array<char, 16> buffer{};
  EXPECT_EQ(std::string(buffer.data(), waiter.ReadUpTo(buffer.data(), buffer.size())), "second");
  EXPECT_EQ(IoErrorText([&] { BinaryFile::OpenLocked(path, BinaryFile::Mode::ReadOnly, 50ms); }),
            path + " is in use by another writer");
}

void NoteSignal(int) {}

// A write that a signal interrupts before any byte went out is carried on, not reported: the
// FIFO is full, so the write blocks until the reader drains it, and signals keep arriving
// meanwhile (the handler is installed without SA_RESTART, so the system call answers EINTR).
TEST(BinaryFile, AWriteInterruptedByASignalIsCarriedOn) {
  testsupport::TempDir dir;
  const std::string fifo = dir.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // Fill the pipe through a second, non-blocking writer.
  const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(filler, 0);
  std::size_t queued = 0;
  const std::vector<char> chunk(4096, 'f');
  for (;;) {
    const ssize_t n = ::write(filler, chunk.data(), chunk.size());
    if (n <= 0) break;
    queued += static_cast<std::size_t>(n);
  }
  ASSERT_EQ(errno, EAGAIN);
  ::close(filler);

  struct sigaction action {
  }, previous{};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::string message(10000, '\0');
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<char>('a' + i % 26);
  std::atomic<bool> done{false};
  std::string error;
  std::size_t written = 0;
  std::thread writer([&] {
    try {
      BinaryFile out(fifo, BinaryFile::Mode::CreateKeepWriteOnly);
      written = out.Write(message.data(), message.size());
    } catch (const platform::IoError& e) {
      error = e.what();
    }
    done = true;
  });
  // Interrupt the blocked writer again and again before letting it go on.
  for (int i = 0; i < 50 && !done; ++i) {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(2ms);
  }
  std::string received;
  std::vector<char> buffer(65536);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (received.size() < queued + message.size() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = ::read(reader, buffer.data(), buffer.size());
    if (n > 0)
      received.append(buffer.data(), static_cast<std::size_t>(n));
    else if (done)
      break;
    else
      std::this_thread::sleep_for(1ms);
  }
  writer.join();
  ::close(reader);
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_EQ(error, "");
  EXPECT_EQ(written, message.size());
  ASSERT_EQ(received.size(), queued + message.size());
  EXPECT_EQ(received.substr(queued), message);
}

// The settings file names the port device, and for root the port addresses: one that another
// user could have put there or changed is not taken, nor is anything but an ordinary file of at
// most 1 MiB (a FIFO is not waited on, a device not read).
TEST(ProfileFile, LoadSettingsTakesOnlyASafeFile) {
  testsupport::TempDir dir;
  const std::string text = "[Port]\nDevice=direct\n";
  struct Case {
    const char* name;
    std::function<std::string()> make;  // makes the file, answers its path
    std::string why;                    // "" when the file is taken
    bool needsRoot = false;
  };
  int n = 0;
  const auto file = [&](mode_t mode, const std::string& contents = "") {
    std::string path = dir.File("Mekoru" + std::to_string(n++) + ".ini");
    platform::WriteFileAtomically(path, contents.empty() ? text : contents);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
  const Case cases[] = {
      {"the reader's own file", [&] { return file(0644); }, ""},
      {"writable by its group", [&] { return file(0664); }, "may be written by group or others"},
      {"writable by others", [&] { return file(0606); }, "may be written by group or others"},
      {"another user's file",
       [&] {
         std::string path = file(0644);
         EXPECT_EQ(::chown(path.c_str(), kOtherUser, kOtherGroup), 0);
         return path;
       },
       "belongs to another user", true},
      {"a FIFO",
       [&] {
         std::string path = dir.File("fifo.ini");
         EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
         return path;
       },
       "is not an ordinary file"},
      {"a link to /dev/zero",
       [&] {
         std::string path = dir.File("zero.ini");
         fs::create_symlink("/dev/zero", path);
         return path;
       },
       "is not an ordinary file"},
      {"over 1 MiB",
       [&] { return file(0644, text + std::string(platform::kMaxProfileFileSize, ';')); },
       "is larger than 1 MiB"},
      {"a directory",
       [&] {
         std::string path = dir.File("Mekoru.ini.d");
         fs::create_directory(path);
         return path;
       },
       "is a directory"},
      {"not readable by the reader", [&] { return file(0200); },
       "cannot be read (Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    const std::string path = c.make();
    std::string refusal = "unset";
    // Root reads any file: the permission bits are looked at as another user would be.
    const testsupport::ScopedNoPermissionOverride asUser;
    const platform::ProfileText read = platform::ProfileFile(path).LoadSettings(refusal);
    if (c.why.empty()) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(read.ReadString("Port", "Device", ""), "direct");
    } else {
      EXPECT_EQ(refusal, "Settings file ignored: " + path + " " + c.why);
      EXPECT_EQ(read.ReadString("Port", "Device", "none"), "none");
    }
  }
  // A missing file is no refusal: it gives every default.
  std::string refusal = "unset";
  EXPECT_EQ(platform::ProfileFile(dir.File("none.ini")).LoadSettings(refusal).Contents(), "");
  EXPECT_EQ(refusal, "");
}

// A settings file the program makes is writable by its owner only, whatever the umask lets
// through, so the next start takes it.
TEST(ProfileFile, ANewSettingsFileIsWritableByItsOwnerOnly) {
  testsupport::TempDir dir;
  const std::string path = dir.File("Mekoru.ini");
  const mode_t mask = ::umask(002);
  platform::ProfileFile file(path);
  const bool saved = file.WriteString("Port", "Device", "direct");
  ::umask(mask);
  ASSERT_TRUE(saved) << file.LastError();
  EXPECT_EQ(StatOf(path).st_mode & 07777, 0644u);
  std::string refusal;
  EXPECT_EQ(file.LoadSettings(refusal).ReadString("Port", "Device", ""), "direct");
  EXPECT_EQ(refusal, "");
}

}  // namespace
