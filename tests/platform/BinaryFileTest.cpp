/*
 * Exercises file access on real files in temporary directories: opening in each mode, reading,
 * writing and seeking, and replacing a whole file in one step. Failures are provoked with
 * permission bits, missing paths and directories, and their messages are compared in full, the
 * system's text followed by the path the caller gave. After a refused operation the tests look at
 * the file or directory again, since a failure must also leave the old contents in place.
 */
#include "platform/BinaryFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "support/IoErrorText.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using platform::BinaryFile;
using testsupport::IoErrorText;

// Takes the wording from strerror, so the expected text follows the C library in use.
std::string SystemText(int err, const std::string& file) {
  return std::string(std::strerror(err)) + ": " + file;
}

// The mask drops the file type bits that stat mixes into st_mode, so the result compares directly
// with a value such as 0604. If stat fails, the failure is recorded and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(IoError, FromErrnoIsTheSystemTextNamingTheFile) {
  EXPECT_EQ(std::string(platform::IoError::FromErrno(ENOENT, "/x/card.ps").what()),
            "No such file or directory: /x/card.ps");
  EXPECT_EQ(std::string(platform::IoError::FromErrno(EACCES, "a b.ini").what()),
            SystemText(EACCES, "a b.ini"));
}

TEST(BinaryFile, FailuresCarryTheSystemTextAndTheFileName) {
  testsupport::TempDir dir;
  const std::string readOnly = dir.File("locked.ps");
  platform::WriteFileAtomically(readOnly, std::string_view("data"));
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string missing = dir.File("missing.ps");

  // Root may open a file whatever its mode bits say, so the EACCES checks need this in a run as
  // root.
  testsupport::ScopedNoPermissionOverride asUser;
  EXPECT_EQ(IoErrorText([&] { BinaryFile f(readOnly, BinaryFile::Mode::ReadWrite); }),
            SystemText(EACCES, readOnly));
  EXPECT_EQ(IoErrorText([&] { BinaryFile f(readOnly, BinaryFile::Mode::CreateTruncate); }),
            SystemText(EACCES, readOnly));
  EXPECT_EQ(IoErrorText([&] { BinaryFile f(missing, BinaryFile::Mode::ReadOnly); }),
            SystemText(ENOENT, missing));
  EXPECT_EQ(IoErrorText([&] { BinaryFile f(missing, BinaryFile::Mode::ReadWrite); }),
            SystemText(ENOENT, missing));
  EXPECT_FALSE(fs::exists(missing)) << "read-write never creates";
  // Linux lets a directory be opened for reading and refuses only the read itself. No read is made
  // here, so the constructor has to report EISDIR on its own.
  EXPECT_EQ(IoErrorText([&] { BinaryFile f(dir.Path(), BinaryFile::Mode::ReadOnly); }),
            SystemText(EISDIR, dir.Path()));
  // Opening succeeds here; the error comes from the write, on a descriptor that was opened only
  // for reading.
  EXPECT_EQ(IoErrorText([&] {
              BinaryFile f(readOnly, BinaryFile::Mode::ReadOnly);
              f.Write("x", 1);
            }),
            SystemText(EBADF, readOnly));
  // The refused CreateTruncate must not have emptied the file.
  EXPECT_EQ(platform::ReadWholeFile(readOnly), "data");
}

TEST(BinaryFile, ReadsWritesSeeksAndKnowsItsSize) {
  testsupport::TempDir dir;
  const std::string path = dir.File("image.mcr");
  {
    BinaryFile f(path, BinaryFile::Mode::CreateTruncate);
    EXPECT_EQ(f.Write("0123456789", 10), 10u);
    // Writing two bytes at 4 replaces "45" and leaves the position at 6, with the size still 10.
    // From 8 only "89" remains, so a read of eight bytes returns 2.
    f.Seek(4);
    EXPECT_EQ(f.Write("ab", 2), 2u);
    EXPECT_EQ(f.Position(), 6u);
    EXPECT_EQ(f.Size(), 10u);
    f.Seek(8);
    std::array<char, 8> buffer{};
    EXPECT_EQ(f.ReadUpTo(buffer.data(), buffer.size()), 2u) << "short only at the end";
    EXPECT_EQ(std::string(buffer.data(), 2), "89");
    // At the end of the file a read answers 0 and does not throw.
    EXPECT_EQ(f.ReadUpTo(buffer.data(), buffer.size()), 0u);
    f.Close();
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(platform::ReadWholeFile(path), "0123ab6789");

  {
    BinaryFile keep(path, BinaryFile::Mode::CreateKeep);
    EXPECT_EQ(keep.Size(), 10u);
  }
  {
    BinaryFile moved = BinaryFile(path, BinaryFile::Mode::ReadWrite);
    EXPECT_EQ(moved.Size(), 10u);
  }
  {
    // Opening alone empties the file; nothing is written.
    BinaryFile empty(path, BinaryFile::Mode::CreateTruncate);
    EXPECT_EQ(empty.Size(), 0u);
  }
  EXPECT_EQ(platform::ReadWholeFile(path), "");

  // Larger than one read chunk, so the whole-file reader must loop.
  std::vector<std::uint8_t> big(200000);
  // Neighbouring bytes differ and the pattern repeats only every 256 bytes, so most misplaced data
  // would show. For example, i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  platform::WriteFileAtomically(path, big);
  const std::string back = platform::ReadWholeFile(path);
  // Must stop the test on a mismatch, because memcmp below reads big.size() bytes from both
  // buffers.
  ASSERT_EQ(back.size(), big.size());
  EXPECT_EQ(std::memcmp(back.data(), big.data(), big.size()), 0);
}

// For writing only: a file that may be written but not read is opened and written over in
// place, keeping its length and the bytes past what is written; a missing one is created.
TEST(BinaryFile, WriteOnlyKeepsContentsAndNeedsNoReadPermission) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  platform::WriteFileAtomically(path, std::string_view("0123456789"));
  ASSERT_EQ(::chmod(path.c_str(), 0222), 0);
  {
    testsupport::ScopedNoPermissionOverride asUser;
    // CreateKeep also asks for read access, which mode 0222 denies.
    EXPECT_EQ(IoErrorText([&] { BinaryFile f(path, BinaryFile::Mode::CreateKeep); }),
              SystemText(EACCES, path));
    BinaryFile f(path, BinaryFile::Mode::CreateKeepWriteOnly);
    EXPECT_EQ(f.Write("ab", 2), 2u);
    std::array<char, 4> buffer{};
    EXPECT_EQ(IoErrorText([&] { f.ReadUpTo(buffer.data(), buffer.size()); }),
              SystemText(EBADF, path));
    f.Close();
  }
  // Read permission is needed again before the contents can be checked in a run as an ordinary
  // user.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(platform::ReadWholeFile(path), "ab23456789");

  const std::string fresh = dir.File("new.mcr");
  {
    BinaryFile f(fresh, BinaryFile::Mode::CreateKeepWriteOnly);
    EXPECT_EQ(f.Write("x", 1), 1u);
  }
  EXPECT_EQ(platform::ReadWholeFile(fresh), "x");
}

TEST(WriteFileAtomically, ReplacesContentsAndKeepsPermissionBits) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  platform::WriteFileAtomically(path, std::string_view("old contents"));
  // 0604 is neither the 0600 of a private temporary file nor the usual 0644 of a new one, so
  // finding it afterwards shows that the bits were carried over.
  ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
  platform::WriteFileAtomically(path, std::string_view("new"));
  EXPECT_EQ(platform::ReadWholeFile(path), "new");
  EXPECT_EQ(ModeOf(path), 0604u);

  // A new file gets 0666 less the umask, not the 0600 of a private temporary file.
  const mode_t mask = ::umask(022);
  const std::string fresh = dir.File("fresh.mcr");
  platform::WriteFileAtomically(fresh, std::string_view("x"));
  ::umask(mask);
  // 0666 without the bits of 022 is 0644. The umask belongs to the whole process, so it is put
  // back right after the write.
  EXPECT_EQ(ModeOf(fresh), 0644u);

  // A symbolic link stays a link; the file it points to gets the contents.
  const std::string link = dir.File("link.mcr");
  fs::create_symlink(path, link);
  platform::WriteFileAtomically(link, std::string_view("through link"));
  // Renaming a new file onto the link's own path would have replaced the link with a regular file.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(platform::ReadWholeFile(path), "through link");

  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  // The three are card.mcr, fresh.mcr and link.mcr.
  EXPECT_EQ(entries, 3u) << "no temporary file left behind";
}

TEST(WriteFileAtomically, FailureLeavesTargetAndDirectoryAsTheyWere) {
  testsupport::TempDir dir;
  const std::string path = dir.File("card.mcr");
  platform::WriteFileAtomically(path, std::string_view("keep me"));
  // The file itself stays writable, so writing it in place would succeed. The EACCES expected
  // below comes from the directory, which accepts no new entry.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
  {
    testsupport::ScopedNoPermissionOverride asUser;
    // The message names the target the caller asked for, not a temporary file.
    EXPECT_EQ(IoErrorText([&] { platform::WriteFileAtomically(path, std::string_view("lost")); }),
              SystemText(EACCES, path));
  }
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(platform::ReadWholeFile(path), "keep me");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
  EXPECT_EQ(entries, 1u);

  const std::string nowhere = dir.File("gone/card.mcr");
  EXPECT_EQ(IoErrorText([&] { platform::WriteFileAtomically(nowhere, std::string_view("x")); }),
            SystemText(ENOENT, nowhere));
  // A directory as the target is refused with EISDIR, again naming the path that was given.
  EXPECT_EQ(IoErrorText([&] { platform::WriteFileAtomically(dir.Path(), std::string_view("x")); }),
            SystemText(EISDIR, dir.Path()));
}

}  // namespace
