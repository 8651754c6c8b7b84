#include "platform/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

#include "platform/Errors.h"

namespace platform {
namespace {

int OpenFlags(BinaryFile::Mode mode) {
  switch (mode) {
    case BinaryFile::Mode::ReadOnly: return O_RDONLY;
    case BinaryFile::Mode::ReadWrite: return O_RDWR;
    case BinaryFile::Mode::CreateTruncate: return O_RDWR | O_CREAT | O_TRUNC;
    case BinaryFile::Mode::CreateKeep: return O_RDWR | O_CREAT;
    case BinaryFile::Mode::CreateKeepWriteOnly: return O_WRONLY | O_CREAT;
  }
  return O_RDONLY;
}

// Writes all of data to fd; answers 0 on success or the errno of the failure.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// A temporary file beside the target, removed again unless Commit renames it into place.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const std::filesystem::path& target) {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = "." + target.filename().string() + ".tmp-" +
                               std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                               "-" + std::to_string(random());
      path_ = (dir / name).string();
      // 0666 lets the umask decide the bits of a new file, as for any file the program creates.
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    if (fd_ < 0) error_ = errno;
    created_ = fd_ >= 0;
  }
  ~TemporaryBeside() {
    if (fd_ >= 0) ::close(fd_);
    if (created_ && !committed_) ::unlink(path_.c_str());
  }
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;

  // 0 when the file is open, else the errno of the failure.
  int Error() const { return error_; }
  int Fd() const { return fd_; }
  // Closes the file, reporting a failure of the close.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
  }
  int RenameTo(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
  }

 private:
  std::string path_;
  int fd_ = -1;
  int error_ = 0;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace

BinaryFile::BinaryFile(const std::string& path, Mode mode) : path_(path) {
  do {
    fd_ = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC, 0666);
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
}

BinaryFile::~BinaryFile() {
  if (fd_ >= 0) ::close(fd_);
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), regular_(other.regular_) {}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    regular_ = other.regular_;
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

void BinaryFile::Sync() {
  if (fd_ < 0) Fail(EBADF);
  if (::fsync(fd_) != 0) Fail(errno);
}

void BinaryFile::Close() {
  if (fd_ < 0) return;
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string ReadWholeFile(const std::string& path) {
  BinaryFile file(path, BinaryFile::Mode::ReadOnly);
  std::string contents;
  std::array<char, 65536> chunk;
  for (;;) {
    const std::size_t n = file.ReadUpTo(chunk.data(), chunk.size());
    contents.append(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  return contents;
}

void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data) {
  const auto fail = [&path](int err) { throw IoError::FromErrno(err, path); };

  // Replace what a symbolic link points to, not the link itself.
  std::filesystem::path target(path);
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(target, ec);
    if (!ec) target = resolved;
  }

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(EISDIR);

  TemporaryBeside temp(target);
  if (temp.Error() != 0) fail(temp.Error());
  if (exists && ::fchmod(temp.Fd(), existing.st_mode & 07777) != 0) fail(errno);
  if (const int err = WriteAll(temp.Fd(), data.data(), data.size())) fail(err);
  if (::fsync(temp.Fd()) != 0) fail(errno);
  if (const int err = temp.Close()) fail(err);
  if (const int err = temp.RenameTo(target.string())) fail(err);

  // Make the rename itself durable; a failure here leaves the new contents in place already.
  const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void WriteFileAtomically(const std::string& path, std::string_view data) {
  WriteFileAtomically(path, std::span<const std::uint8_t>(
                                reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace platform
