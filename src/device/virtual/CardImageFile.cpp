#include "device/virtual/CardImageFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/Errors.h"

namespace vcard {

namespace {

std::string OsText(int err, const std::string& path) {
  return platform::IoError::FromErrno(err, path).what();
}

bool MayNotWrite(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ETXTBSY;
}

}  // namespace

bool BackingFile::Open(const std::string& path, std::vector<std::uint8_t>& image,
                       std::string& reason, std::chrono::milliseconds lockWait) {
  Close();
  std::string protection;
  std::optional<platform::BinaryFile> file;
  try {
    try {
      (void)platform::ResolveLinksForWriting(path);
    } catch (const platform::IoError& e) {
      protection = e.what();
    }
    try {
      if (protection.empty())
        file.emplace(platform::BinaryFile::OpenLocked(
            path, platform::BinaryFile::Mode::ReadWriteSynced, lockWait));
    } catch (const platform::IoError& e) {
      if (!MayNotWrite(e.Code())) throw;
      protection = e.what();
    }
    if (!file)
      file.emplace(
          platform::BinaryFile::OpenLocked(path, platform::BinaryFile::Mode::ReadOnly, lockWait));
    if (!file->IsRegularFile()) {
      reason = "not a card image file";
      return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) == 0 && protection.empty())
      protection = "Read-only file: " + path;
    const std::uint64_t size = file->Size();
    if (size != kRawImageSize) {
      reason = "not a raw card image (" + std::to_string(size) + " bytes, a raw image has " +
               std::to_string(kRawImageSize) + ")";
      return false;
    }
    std::vector<std::uint8_t> bytes(kRawImageSize);
    if (file->ReadUpTo(bytes.data(), bytes.size()) != bytes.size()) {
      reason = std::strerror(EIO);  // the file shrank while it was read
      return false;
    }
    image = std::move(bytes);
  } catch (const platform::IoError& e) {
    // The caller names the file (the port device) itself.
    if (e.Code() == EWOULDBLOCK)
      reason = "in use by another writer";
    else
      reason = e.Code() != 0 ? std::strerror(e.Code()) : e.what();
    return false;
  }
  file_ = std::move(file);
  path_ = path;
  protection_ = std::move(protection);
  return true;
}

void BackingFile::Close() {
  file_.reset();
  path_.clear();
  protection_.clear();
}

bool BackingFile::WriteFrame(std::size_t offset, std::span<const std::uint8_t> frame,
                             std::string& reason) {
  if (!file_) {
    reason = OsText(EBADF, path_);
    return false;
  }
  if (WriteProtected()) {
    reason = "the card is write-protected: " + protection_;
    return false;
  }
  // The write must land in the file the path names, or it would be stored nowhere anyone finds.
  struct stat there {};
  if (::stat(path_.c_str(), &there) != 0) {
    reason = OsText(errno, path_);
    return false;
  }
  if (S_ISDIR(there.st_mode)) {
    reason = OsText(EISDIR, path_);
    return false;
  }
  if (!file_->IsAt(path_)) {
    reason = "the image file was replaced by another file: " + path_;
    return false;
  }
  try {
    // The file is open for synced writes: the frame is on the device when this returns, as it
    // would be after a data sync, for the price of one write.
    file_->WriteAt(offset, frame.data(), frame.size());
  } catch (const platform::IoError& e) {
    reason = e.what();
    return false;
  }
  return true;
}

}  // namespace vcard
