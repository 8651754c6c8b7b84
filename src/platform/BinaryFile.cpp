#include "platform/BinaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/Errors.h"

namespace platform {

WholeFileWriteSeams& WholeFileWriteSeamsForTests() {
  static WholeFileWriteSeams seams;
  return seams;
}

namespace {

int OpenFlags(BinaryFile::Mode mode) {
  switch (mode) {
    case BinaryFile::Mode::ReadOnly:
      return O_RDONLY;
    case BinaryFile::Mode::ReadWrite:
      return O_RDWR;
    case BinaryFile::Mode::ReadWriteSynced:
      return O_RDWR | O_DSYNC;
    case BinaryFile::Mode::CreateTruncate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case BinaryFile::Mode::CreateKeep:
      return O_RDWR | O_CREAT;
    case BinaryFile::Mode::CreateKeepWriteOnly:
      return O_WRONLY | O_CREAT;
  }
  return O_RDONLY;
}

// Writes all of data to fd, at offset when one is given (the position then stays); answers 0 on
// success or the errno of the failure. A write interrupted by a signal is carried on.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size,
             std::optional<off_t> offset = std::nullopt) {
  while (size > 0) {
    const ssize_t n = offset ? ::pwrite(fd, data, size, *offset) : ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
    if (offset) *offset += n;
  }
  return 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::filesystem::path DirectoryOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// The longest name a directory entry may have, and the most a temporary name adds to its
// prefix: "PID-COUNT-RANDOM", each part at most 10 digits.
constexpr std::size_t kNameMax = NAME_MAX;
constexpr std::size_t kTemporaryTail = 3 * 10 + 2;

// The start of the names our temporary files beside target get: ".NAME.tmp-", or, for a name
// too long to leave room for the rest (a temporary name must fit a directory entry as the name
// does), ".HASH.tmp-" with 16 hex digits of the name's FNV-1a hash, the same for every write of
// that name.
std::string TemporaryPrefix(const std::filesystem::path& target) {
  const std::string name = target.filename().string();
  const std::string_view kTmp = ".tmp-";
  if (1 + name.size() + kTmp.size() + kTemporaryTail <= kNameMax)
    return "." + name + std::string(kTmp);
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  std::array<char, 17> hex{};
  std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(hash));
  return "." + std::string(hex.data()) + std::string(kTmp);
}

// Removes the temporary files of target that a process of this user left behind when it was
// ended while writing: those whose process no longer runs. Anything else is left alone.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::string prefix = TemporaryPrefix(target);
  const std::filesystem::path dir = DirectoryOf(target);
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(prefix)) continue;
    // Ours are named PID-COUNT-RANDOM, three runs of digits: anything else is left alone.
    const std::string_view rest = name.substr(prefix.size());
    const char* const last = rest.data() + rest.size();
    pid_t pid = 0;
    const auto [pidEnd, pidError] = std::from_chars(rest.data(), last, pid);
    if (pidError != std::errc() || pidEnd == rest.data() || pidEnd == last || *pidEnd != '-')
      continue;
    if (!std::isdigit(static_cast<unsigned char>(rest.front()))) continue;  // no sign
    const std::string_view tail(pidEnd + 1, static_cast<std::size_t>(last - pidEnd - 1));
    const std::size_t dash = tail.find('-');
    const auto digits = [](std::string_view run) {
      return !run.empty() && run.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digits(tail.substr(0, dash)) ||
        !digits(tail.substr(dash + 1)))
      continue;
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to ask)
    struct stat st {};
    if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

// A name for a temporary file beside target.
std::string TemporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  static std::random_device random;
  return (DirectoryOf(target) / (TemporaryPrefix(target) + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + "-" + std::to_string(random())))
      .string();
}

// The temporary file a whole-file write goes through: unnamed (O_TMPFILE) where the file system
// allows it, else a named one beside the target. Removed again unless Commit puts it in place.
class TemporaryBeside {
 public:
  TemporaryBeside(const std::filesystem::path& target, mode_t mode, bool mayBeUnnamed) {
    if (mayBeUnnamed && !WholeFileWriteSeamsForTests().namedTemporariesOnly) {
      fd_ = ::open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      if (fd_ >= 0) return;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = TemporaryName(target);
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
    named_ = fd_ >= 0;
  }
  ~TemporaryBeside() {
    if (fd_ >= 0) ::close(fd_);
    if (named_ && !committed_) ::unlink(path_.c_str());
  }
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;

  // 0 when the file is open, else the errno of the failure.
  int Error() const { return error_; }
  int Fd() const { return fd_; }
  // Still without a name (the file system could not give it one when a Commit failed).
  bool Unnamed() const { return !named_; }

  // Puts the file in place of target (the file is to be complete and synced): an unnamed file
  // is linked in under a temporary name first (or straight under target's name when there is
  // no target yet) and the name renamed over target. Closes the file. Answers 0 or the errno.
  //
  // onlyIfMissing: the file is put in place only while nothing is at target; EEXIST otherwise.
  int Commit(const std::filesystem::path& target, bool targetExists, bool onlyIfMissing) {
    if (const auto& before = WholeFileWriteSeamsForTests().beforePlacing) before(target.string());
    if (!named_) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_);
      if (!targetExists &&
          ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return CloseAndCommit();
      if (onlyIfMissing && errno == EEXIST) return EEXIST;
      for (int attempt = 0; attempt < 100 && !named_; ++attempt) {
        path_ = TemporaryName(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
          named_ = true;
        else if (errno != EEXIST)
          return errno;
      }
      if (!named_) return EEXIST;
    }
    if (onlyIfMissing) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return CloseAndCommit();
      if (errno != EINVAL) return errno;
      // A file system without that kind of rename: a second name that cannot replace anything.
      if (::link(path_.c_str(), target.c_str()) != 0) return errno;
      ::unlink(path_.c_str());
      return CloseAndCommit();
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    return CloseAndCommit();
  }

 private:
  int CloseAndCommit() {
    committed_ = true;
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
  }

  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool named_ = false;
  bool committed_ = false;
};

}  // namespace

BinaryFile::BinaryFile(const std::string& path, Mode mode) : path_(path) {
  do {
    fd_ = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) Fail(errno);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    const int err = errno;
    ::close(fd_);
    fd_ = -1;
    Fail(err);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    Fail(EISDIR);
  }
  // The type of an open file never changes.
  regular_ = S_ISREG(st.st_mode);
  openSize_ = static_cast<std::uint64_t>(st.st_size);
  // Opening did not wait; using a device or FIFO does, as it always has.
  if (!regular_) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  }
}

BinaryFile BinaryFile::OpenLocked(const std::string& path, Mode mode,
                                  std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    BinaryFile file(path, mode);
    for (;;) {
      if (::flock(file.fd_, LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return file;  // no locks here: the file as it is
      if (std::chrono::steady_clock::now() >= deadline)
        throw IoError(path + " is in use by another writer", EWOULDBLOCK);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Another writer may have put a new file in place while this one waited.
    if (file.IsAt(path)) return file;
  }
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      regular_(other.regular_),
      openSize_(other.openSize_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
    openSize_ = other.openSize_;
  }
  return *this;
}

void BinaryFile::Fail(int err) const { throw IoError::FromErrno(err, path_); }

std::size_t BinaryFile::ReadUpTo(void* buffer, std::size_t size) {
  if (fd_ < 0) Fail(EBADF);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t BinaryFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF);
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void BinaryFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0) Fail(EBADF);
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) Fail(EINVAL);
  if (const int err =
          WriteAll(fd_, static_cast<const std::uint8_t*>(data), size, static_cast<off_t>(offset)))
    Fail(err);
}

void BinaryFile::Truncate(std::uint64_t size) {
  if (fd_ < 0) Fail(EBADF);
  if (!regular_) return;
  if (size > static_cast<std::uint64_t>(INT64_MAX)) Fail(EINVAL);
  int result = 0;
  do {
    result = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail(errno);
}

void BinaryFile::Seek(std::uint64_t offset) {
  if (fd_ < 0) Fail(EBADF);
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) Fail(EINVAL);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail(errno);
}

std::uint64_t BinaryFile::Position() const {
  if (fd_ < 0) Fail(EBADF);
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) Fail(errno);
  return static_cast<std::uint64_t>(at);
}

std::uint64_t BinaryFile::Size() const {
  if (fd_ < 0) Fail(EBADF);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  return static_cast<std::uint64_t>(st.st_size);
}

bool BinaryFile::IsRegularFile() const {
  if (fd_ < 0) Fail(EBADF);
  return regular_;
}

unsigned BinaryFile::Owner() const {
  if (fd_ < 0) Fail(EBADF);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  return st.st_uid;
}

unsigned BinaryFile::ModeBits() const {
  if (fd_ < 0) Fail(EBADF);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail(errno);
  return st.st_mode & 07777;
}

void BinaryFile::Sync() {
  if (fd_ < 0) Fail(EBADF);
  if (::fsync(fd_) != 0) Fail(errno);
}

void BinaryFile::SyncData() {
  if (fd_ < 0) Fail(EBADF);
  if (::fdatasync(fd_) != 0) Fail(errno);
}

bool BinaryFile::IsAt(const std::string& path) const {
  if (fd_ < 0) return false;
  struct stat mine {
  }, there{};
  return ::fstat(fd_, &mine) == 0 && ::stat(path.c_str(), &there) == 0 && SameFile(mine, there);
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
}

IoError NotAnOrdinaryFile(const std::string& path) {
  return IoError(path + " is not an ordinary file", EINVAL);
}

std::optional<std::string> WriteProtection(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Root may write anything, but a file without a write bit is meant to be kept as it is, as
  // the virtual card keeps it; anyone else is asked of the system, for the user and powers this
  // process writes with (its effective ones, as the write itself will be judged).
  const bool readOnly =
      (st.st_mode & 0222) == 0 || (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 &&
                                   (errno == EACCES || errno == EROFS));
  if (!readOnly) return std::nullopt;
  return path + " is read-only (chmod u+w " + path + " lets it be written)";
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string ReadWholeFile(const std::string& path, std::size_t maxSize) {
  BinaryFile file(path, BinaryFile::Mode::ReadOnly);
  if (!file.IsRegularFile()) throw IoError("Not a regular file: " + path, EINVAL);
  std::string contents;
  std::array<char, 65536> chunk;
  for (;;) {
    const std::size_t n = file.ReadUpTo(chunk.data(), chunk.size());
    if (n > maxSize - contents.size()) throw IoError::FromErrno(EFBIG, path);
    contents.append(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  return contents;
}

std::string ResolveLinksForWriting(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path at(path);
  for (int links = 0;; ++links) {
    struct stat link {};
    if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return at.string();
    if (links == 40) throw IoError::FromErrno(ELOOP, path);
    const fs::path dir = DirectoryOf(at);
    struct stat holder {};
    if (::stat(dir.c_str(), &holder) == 0 && (holder.st_mode & S_ISVTX) &&
        (holder.st_mode & S_IWOTH) && link.st_uid != ::geteuid() && link.st_uid != holder.st_uid)
      throw IoError(std::string(std::strerror(EACCES)) + ": " + path +
                        " is a link of another user in a shared directory",
                    EACCES);
    std::error_code ec;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) throw IoError::FromErrno(ec.value(), path);
    at = next.is_absolute() ? next : dir / next;
  }
}

namespace {

void WriteWhole(const std::string& path, std::span<const std::uint8_t> data, unsigned newFileMode,
                bool onlyIfMissing) {
  const auto fail = [&path](int err) { throw IoError::FromErrno(err, path); };

  // Replace what a symbolic link points to, not the link itself.
  const std::filesystem::path target = ResolveLinksForWriting(path);

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(EISDIR);
  if (exists && onlyIfMissing) fail(EEXIST);
  // A FIFO, device or socket is never replaced by a file: the reader on it would wait for ever,
  // and a device node is the system's.
  if (exists && !S_ISREG(existing.st_mode)) throw NotAnOrdinaryFile(path);
  RemoveStaleTemporaries(target);
  if (const WholeFileWriteObserver& observer = WholeFileWriteObserverForHistory())
    observer(target.string(), data);

  for (const bool mayBeUnnamed : {true, false}) {
    TemporaryBeside temp(target, static_cast<mode_t>(newFileMode & 07777), mayBeUnnamed);
    if (temp.Error() != 0) fail(temp.Error());
    if (exists) {
      // The owner first: a change of owner clears the set-id bits, which the mode then puts back.
      // Only root may keep another user's file theirs; anyone else's file becomes their own.
      // A refused change of owner is no failure of the write: the file is then the writer's.
      if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
        [[maybe_unused]] const int owned = ::fchown(temp.Fd(), existing.st_uid, existing.st_gid);
      }
      if (::fchmod(temp.Fd(), existing.st_mode & 07777) != 0) fail(errno);
    }
    if (const int err = WriteAll(temp.Fd(), data.data(), data.size())) fail(err);
    if (::fsync(temp.Fd()) != 0) fail(errno);
    const int err = temp.Commit(target, exists, onlyIfMissing);
    if (err == 0) break;
    if (err == EEXIST && onlyIfMissing) fail(err);
    // The file system could not name the unnamed file: once more through a named one.
    if (!(mayBeUnnamed && temp.Unnamed())) fail(err);
  }

  // Make the rename itself durable; a failure here leaves the new contents in place already.
  const int dirFd = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

}  // namespace

WholeFileWriteObserver& WholeFileWriteObserverForHistory() {
  static WholeFileWriteObserver observer;
  return observer;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         unsigned newFileMode) {
  WriteWhole(path, data, newFileMode, false);
}

void WriteNewFileAtomically(const std::string& path, std::span<const std::uint8_t> data) {
  WriteWhole(path, data, 0666, true);
}

void WriteFileAtomically(const std::string& path, std::string_view data, unsigned newFileMode) {
  WriteFileAtomically(path,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                      newFileMode);
}

}  // namespace platform
