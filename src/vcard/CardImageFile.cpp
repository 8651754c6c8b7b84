#include "vcard/CardImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vcard {

namespace {

std::string OsText(int err) { return std::strerror(err); }

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and answers the result of close(2).
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

bool ReadAll(int fd, std::uint8_t* data, std::size_t size, int& err) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) {
      err = EIO;  // the file shrank while it was read
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int& err) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool LoadRawImage(const std::string& path, std::vector<std::uint8_t>& image, std::string& reason) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    reason = OsText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    reason = OsText(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = "not a card image file";
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) != kRawImageSize) {
    reason = "not a raw card image (" + std::to_string(st.st_size) + " bytes, a raw image has " +
             std::to_string(kRawImageSize) + ")";
    return false;
  }
  std::vector<std::uint8_t> bytes(kRawImageSize);
  int err = 0;
  if (!ReadAll(fd.get(), bytes.data(), bytes.size(), err)) {
    reason = OsText(err);
    return false;
  }
  image = std::move(bytes);
  return true;
}

bool SaveRawImageAtomically(const std::string& path, const std::vector<std::uint8_t>& image,
                            std::string& reason) {
  const std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX")).string();

  // Permission bits of the image being replaced; a new file gets rw for the user.
  mode_t mode = S_IRUSR | S_IWUSR;
  struct stat old {};
  const bool had_old = ::stat(path.c_str(), &old) == 0;
  if (had_old) mode = old.st_mode & 07777;

  Fd fd(::mkstemp(pattern.data()));
  if (fd.get() < 0) {
    reason = OsText(errno);
    return false;
  }
  const std::string temp = pattern;
  int err = 0;
  bool ok = ::fchmod(fd.get(), mode) == 0 || (err = errno, false);
  if (ok && had_old && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keep the owner where we may (root); an ordinary user cannot give files away, and the
    // image then simply belongs to the user who wrote it.
    (void)::fchown(fd.get(), old.st_uid, old.st_gid);
  }
  ok = ok && WriteAll(fd.get(), image.data(), image.size(), err);
  ok = ok && (::fsync(fd.get()) == 0 || (err = errno, false));
  ok = ok && (fd.Close() == 0 || (err = errno, false));
  ok = ok && (::rename(temp.c_str(), path.c_str()) == 0 || (err = errno, false));
  if (!ok) {
    ::unlink(temp.c_str());
    reason = OsText(err);
    return false;
  }
  // Make the rename itself durable.
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() >= 0) (void)::fsync(dirfd.get());
  return true;
}

}  // namespace vcard
