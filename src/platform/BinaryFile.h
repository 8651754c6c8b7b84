#pragma once
// Untyped binary file access: one open file, closed when the object goes. Every failure of the
// operating system raises platform::IoError with the system's own text and the file name, so
// the error reaches the event loop's standard error box unless a caller wants it sooner.
//
// Every open is made without waiting (O_NONBLOCK), so naming a FIFO never hangs the program:
// a FIFO with no writer opens and reads as empty, one with no reader cannot be opened for
// writing. Devices and FIFOs are then used as usual (blocking).
//
// Also the whole-file helpers the card image code, the command-line tool and the settings file
// use: reading a file whole, and replacing a file whole and atomically; and the advisory lock
// (flock) that keeps two writers of one image file apart.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/Errors.h"

namespace platform {

// How long a writer waits for another writer's lock on the same file before it gives up.
inline constexpr std::chrono::milliseconds kLockWait{3000};

class BinaryFile {
 public:
  enum class Mode {
    ReadOnly,         // an existing file, for reading
    ReadWrite,        // an existing file, for reading and writing; never created
    ReadWriteSynced,  // as ReadWrite, each write on the storage device when it returns (O_DSYNC)
    CreateTruncate,   // created when missing, emptied when present; reading and writing
    CreateKeep,       // created when missing, contents kept when present; reading and writing
    CreateKeepWriteOnly,  // as CreateKeep, for writing only (a file that may not be read will do)
  };

  // Opens path; raises IoError when the system refuses.
  BinaryFile(const std::string& path, Mode mode);
  // Opens path as above and takes an exclusive advisory lock (flock) on the file, held until the
  // object closes it. When another writer holds the lock, waits for it up to wait, then raises
  // IoError "<path> is in use by another writer". The lock is always on the file the path names
  // once it is held: a file that another writer replaced while this one waited is opened and
  // locked afresh. On a file system without locks the file is opened unlocked.
  static BinaryFile OpenLocked(const std::string& path, Mode mode,
                               std::chrono::milliseconds wait = kLockWait);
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
  // Writes all size bytes at offset, leaving the position alone; raises IoError when the system
  // refuses or stops accepting bytes. A write interrupted by a signal is carried on.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  // Cuts the file to size bytes (an ordinary file only; others are left alone).
  void Truncate(std::uint64_t size);
  // Moves the position to offset bytes from the start.
  void Seek(std::uint64_t offset);
  std::uint64_t Position() const;
  std::uint64_t Size() const;
  // The size the file had when it was opened (asked of the system then, so without asking
  // again; a file another program changes meanwhile may have another size by now).
  std::uint64_t SizeWhenOpened() const { return openSize_; }
  // An ordinary file (not a FIFO, device node, socket or directory).
  bool IsRegularFile() const;
  // The user who owns the file, and its permission bits (07777).
  unsigned Owner() const;
  unsigned ModeBits() const;
  // Forces what was written onto the storage device.
  void Sync();
  // The same for the file's data (and what is needed to read it back), not its times.
  void SyncData();
  // Whether path still names this open file (the same device and inode, links followed).
  bool IsAt(const std::string& path) const;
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
  std::uint64_t openSize_ = 0;
};

// The error of a write refused because path is there and is not an ordinary file (a FIFO, a
// device node, a socket): "<path> is not an ordinary file".
IoError NotAnOrdinaryFile(const std::string& path);

// Why the ordinary file at path (links followed) may not be written: it has no write permission
// bit at all (for every user, root too, as the virtual card treats it), or this user may not
// write it. "<path> is read-only (chmod u+w <path> lets it be written)"; nullopt when it may be
// written or is no ordinary file.
std::optional<std::string> WriteProtection(const std::string& path);

// True when path names an existing file or directory (a dangling symbolic link does not count).
bool FileExists(const std::string& path);

// The whole contents of an ordinary file. Raises IoError, also for anything but an ordinary file
// ("Not a regular file: <path>", so a FIFO or device is never read) and for a file larger than
// maxSize bytes ("File too large: <path>").
std::string ReadWholeFile(const std::string& path, std::size_t maxSize = SIZE_MAX);

// The file a write to path goes to: path itself, or, when path is a symbolic link, the file at
// the end of its chain of links. Follows the kernel's protected-links rule itself (the writes
// that resolve links on their own would otherwise bypass it): in a directory that is sticky and
// writable by everyone, a link is followed only when it belongs to this user or to the
// directory's owner; any other raises IoError "Permission denied: <path> is a link of another
// user in a shared directory". A chain of more than 40 links raises ELOOP.
std::string ResolveLinksForWriting(const std::string& path);

// Replaces the file at path by data, so that at every moment the file holds either its old or
// its new contents in full: the bytes go to a temporary file in the same directory, are forced
// to the device, and the temporary file is put in place of the target in one step.
//
// - The temporary file is unnamed (O_TMPFILE) where the file system allows it (ext4, tmpfs, xfs,
//   btrfs). A new file is then linked in under its own name in one step, so a kill leaves
//   nothing behind. Replacing an existing file needs a name for the file between its link and
//   the rename over the target: a kill in that instant (after the data is written and synced)
//   leaves a hidden file ".<name>.tmp-<pid>-<n>-<r>" beside the target (".<hash>.tmp-<pid>-
//   <n>-<r>" for a name too long for that to fit a directory entry, <hash> 16 hex digits of
//   the name's, so that a name as long as a directory entry allows is written as any other).
//   Where the file system
//   has no unnamed files (FAT, exFAT, NFS, sshfs) the temporary file has that name for the whole
//   write, and a kill at any point in it can leave it. Such files left by a process of this
//   user that no longer runs are removed by the next write of the same target; no other file
//   is touched.
// - A target that is there and is not an ordinary file (a FIFO, a device node, a socket) is
//   refused (NotAnOrdinaryFile), a directory with EISDIR.
// - An existing target keeps its permission bits, and its owner and group where the system lets
//   the writer keep them (root does); a new file gets newFileMode less the umask.
// - When path is a symbolic link, the file it points to is replaced and the link stays, under
//   the protected-links rule of ResolveLinksForWriting.
// Raises IoError naming path; on failure the target is untouched and no temporary file is left
// behind.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> data,
                         unsigned newFileMode = 0666);
void WriteFileAtomically(const std::string& path, std::string_view data,
                         unsigned newFileMode = 0666);
// The same for a file that is not there yet: when something is at path, already or by the time
// the new file would be put in place (another writer made it meanwhile), raises IoError
// "File exists: <path>" and leaves that alone.
void WriteNewFileAtomically(const std::string& path, std::span<const std::uint8_t> data);

// Called by every whole-file write (WriteFileAtomically, WriteNewFileAtomically) once its target
// is known and checked, before anything is written: with the target (links resolved) and the
// bytes it gets. What it raises stops the write, and nothing is written. The write history
// (core/WriteHistory.h) records through it; empty, nothing is called.
using WholeFileWriteObserver =
    std::function<void(const std::string& target, std::span<const std::uint8_t> data)>;
WholeFileWriteObserver& WholeFileWriteObserverForHistory();

// For tests: the way of a file system without unnamed temporary files, and a call made just
// before a whole-file write puts its temporary file in place (given the target), where another
// writer can be made to get there first.
struct WholeFileWriteSeams {
  bool namedTemporariesOnly = false;
  std::function<void(const std::string& target)> beforePlacing;
};
WholeFileWriteSeams& WholeFileWriteSeamsForTests();

}  // namespace platform
