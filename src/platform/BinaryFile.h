#pragma once
// Untyped binary file access: one open file, closed when the object goes. Every failure of the
// operating system raises platform::IoError with the system's own text and the file name, so
// the error reaches the event loop's standard error box unless a caller wants it sooner.
//
// Also the two whole-file helpers the card image code, the command-line tool and the settings
// file use: reading a file whole, and replacing a file whole and atomically.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class BinaryFile {
 public:
  enum class Mode {
    ReadOnly,        // an existing file, for reading
    ReadWrite,       // an existing file, for reading and writing; never created
    CreateTruncate,  // created when missing, emptied when present; reading and writing
    CreateKeep,      // created when missing, contents kept when present; reading and writing
    CreateKeepWriteOnly,  // as CreateKeep, for writing only (a file that may not be read will do)
  };

  // Opens path; raises IoError when the system refuses.
  BinaryFile(const std::string& path, Mode mode);
  ~BinaryFile();
  BinaryFile(BinaryFile&& other) noexcept;
  BinaryFile& operator=(BinaryFile&& other) noexcept;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Reads up to size bytes at the current position; answers the number read, fewer than size
  // only at the end of the file.
  std::size_t ReadUpTo(void* buffer, std::size_t size);
  // Writes size bytes at the current position; answers the number written (size, unless the
  // system stops accepting bytes without reporting an error).
  std::size_t Write(const void* data, std::size_t size);
  // Moves the position to offset bytes from the start.
  void Seek(std::uint64_t offset);
  std::uint64_t Position() const;
  std::uint64_t Size() const;
  // An ordinary file (not a FIFO, device node, socket or directory).
  bool IsRegularFile() const;
  // Forces what was written onto the storage device.
  void Sync();
  // Closes now, raising IoError if the system reports a failure (a write that could not be
  // completed may only show here). The destructor closes silently.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] void Fail(int err) const;

  std::string path_;
  int fd_ = -1;
  bool regular_ = false;
};

// True when path names an existing file or directory (a dangling symbolic link does not count).
bool FileExists(const std::string& path);

// The whole contents of a file. Raises IoError.
std::string ReadWholeFile(const std::string& path);

// Replaces the file at path by data, so that at every moment the file holds either its old or
// its new contents in full: the bytes go to a temporary file in the same directory, are forced
// to the device, and the temporary file is renamed over the target. An existing target keeps its
// permission bits; a new file gets the usual ones (0666 less the umask). When path is a symbolic
// link, the file it points to is replaced and the link stays. Raises IoError naming path; on
// failure the target is untouched and no temporary file is left behind.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data);
void WriteFileAtomically(const std::string& path, std::string_view data);

}  // namespace platform
