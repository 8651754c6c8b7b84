#include "view/SaveSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "card/CardLayout.h"
#include "card/TMko_F_Ac.h"

namespace view {

namespace {

std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

unsigned char FoldCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// "*" and "?" matching. Worked with one remembered "*" instead of by recursion: when a later
// part of the pattern fails, only the most recent "*" needs to take one more byte, because any
// earlier "*" could at most take bytes that the later one can take as well. The answer is that
// of the recursive rule (try the rest of the pattern here, else let the "*" take one byte), in
// time linear in text and pattern for each "*", where the recursion can take exponential time.
bool Match(std::string_view text, std::string_view pattern, bool foldCase) {
  std::size_t t = 0, p = 0;
  std::size_t starP = std::string_view::npos, starT = 0;
  const auto same = [foldCase](unsigned char a, unsigned char b) {
    return foldCase ? FoldCase(a) == FoldCase(b) : a == b;
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
      // A "*" that ends the pattern takes whatever is left.
      if (p == pattern.size()) return true;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || same(static_cast<unsigned char>(pattern[p]),
                                          static_cast<unsigned char>(text[t])))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view TrimmedTitle(std::string_view title) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!title.empty() && blank(title.front())) title.remove_prefix(1);
  while (!title.empty() && blank(title.back())) title.remove_suffix(1);
  return title;
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name.front() == '.'; }

// An open directory, closed when it goes.
class DirHandle {
 public:
  explicit DirHandle(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
    if (fd >= 0 && !dir_) ::close(fd);
  }
  ~DirHandle() {
    if (dir_) ::closedir(dir_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;

  bool IsOpen() const { return dir_ != nullptr; }
  int Fd() const { return ::dirfd(dir_); }

  // The names in the directory but "." and "..", in byte order, each with whether it is itself
  // a directory (a symbolic link never is) and whether it is known from the directory alone to
  // be a regular file (not through a link).
  struct Name {
    std::string name;
    bool isDir = false;
    bool isRegular = false;
  };
  std::vector<Name> Names() {
    std::vector<Name> names;
    while (const dirent* d = ::readdir(dir_)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = d->d_type == DT_DIR;
      bool isRegular = d->d_type == DT_REG;
      if (d->d_type == DT_UNKNOWN) {
        struct stat st {};
        const bool known = ::fstatat(Fd(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        isDir = known && S_ISDIR(st.st_mode);
        isRegular = known && S_ISREG(st.st_mode);
      }
      names.push_back(Name{name, isDir, isRegular});
    }
    // Names in one directory differ, so the name alone orders them.
    std::sort(names.begin(), names.end(),
              [](const Name& a, const Name& b) { return a.name < b.name; });
    return names;
  }

  // Whether entry is a regular file, links followed: known from the directory, or asked.
  bool IsRegularFile(const Name& entry) const {
    return entry.isRegular || IsRegularFile(entry.name);
  }

  // Whether name, followed through symbolic links, is a regular file. Directories, dangling
  // links, FIFOs and device nodes are no card images: a FIFO would block the search for good.
  bool IsRegularFile(const std::string& name) const {
    struct stat st {};
    return ::fstatat(Fd(), name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode);
  }

 private:
  DIR* dir_;
};

int OpenDirectory(int at, const std::string& name) {
  return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

using VisitedSet = std::set<std::pair<dev_t, ino_t>>;

void Walk(int fd, const std::string& dir, std::string_view mask, int depth, VisitedSet& visited,
          std::vector<std::string>& out) {
  DirHandle handle(fd);
  if (!handle.IsOpen()) return;
  struct stat self {};
  if (::fstat(handle.Fd(), &self) != 0 || !visited.emplace(self.st_dev, self.st_ino).second) return;

  const auto names = handle.Names();
  if (depth < kMaxSearchDepth) {
    for (const auto& entry : names) {
      if (!entry.isDir || IsHiddenName(entry.name)) continue;
      Walk(OpenDirectory(handle.Fd(), entry.name), dir + entry.name + "/", mask, depth + 1, visited,
           out);
    }
  }
  for (const auto& entry : names) {
    if (!entry.isDir && MatchFileMask(entry.name, mask) && handle.IsRegularFile(entry))
      out.push_back(dir + entry.name);
  }
}

std::string WithSlash(const std::string& dir) {
  if (dir.empty()) return "./";
  return dir.back() == '/' ? dir : dir + "/";
}

std::vector<std::string_view> SplitMasks(std::string_view masks) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= masks.size()) {
    std::size_t end = masks.find(';', start);
    if (end == std::string_view::npos) end = masks.size();
    std::string_view one = masks.substr(start, end - start);
    while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
    while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
    if (!one.empty()) out.push_back(one);
    start = end + 1;
  }
  return out;
}

// Reads the files of a search on a thread of its own, a few files ahead of the search, so that
// reading one file overlaps with matching the one before and showing its hits. The files are
// read in order and handed out in order; judging each read (and every message about it) stays
// with the search. At most kAhead reads wait to be taken, so a search held up by a message box
// holds the reading up too. However the search ends, the reading thread is stopped and joined
// before the object is gone.
//
// The two threads meet in a ring of kAhead slots with two counts under one mutex: reads handed
// over and reads taken. A slot belongs to the reader from the moment its read is taken until it
// is handed over again, and to the search in between. A side that finds nothing to do sleeps on
// its condition variable, and is woken only once the other side has done kBatch reads for it
// (or the reading has ended): a sleep and a wake-up cost far more than a read from the page
// cache, so they are had once for several files rather than for each. A handover with nobody
// waiting costs a lock and nothing more.
class ReadAhead {
 public:
  static constexpr std::uint32_t kAhead = 16;
  static constexpr std::uint32_t kBatch = kAhead / 2;

  struct Item {
    card::ImageFileRead read;
    // An error while reading, raised again by Next.
    std::exception_ptr failure;
  };

  // Without a thread to spare, each file is read when its turn comes, by Next itself.
  ReadAhead(const std::vector<std::string>& entries, std::string dir)
      : entries_(entries), dir_(std::move(dir)) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~ReadAhead() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    // A reader waiting for a slot wakes and sees the stop.
    slotFree_.notify_one();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The read of the next entry, waited for when it is not there yet; a reading error is
  // raised here. spare is storage for a later read to use.
  card::ImageFileRead Next(std::unique_ptr<card::CardImage> spare) {
    const std::uint32_t index = next_++;
    if (!thread_.joinable())
      return card::ReadImageFile(EntryPath(dir_, entries_[index]), std::move(spare));
    Slot& slot = slots_[index % kAhead];
    Item item;
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      if (handed_ == index) {
        // Woken when kBatch reads are there, or the last one.
        searchWaitsFor_ =
            std::min<std::uint32_t>(index + kBatch, static_cast<std::uint32_t>(entries_.size()));
        readDone_.wait(lock,
                       [this, index] { return handed_ != index && handed_ >= searchWaitsFor_; });
        searchWaitsFor_ = 0;
      }
      item = std::move(slot.item);
      slot.spare = std::move(spare);
      taken_ = index + 1;
      wake = readerWaitsFor_ != 0 && taken_ >= readerWaitsFor_;
    }
    if (wake) slotFree_.notify_one();
    if (item.failure) std::rethrow_exception(item.failure);
    return std::move(item.read);
  }

 private:
  struct Slot {
    Item item;
    std::unique_ptr<card::CardImage> spare;
  };

  void Run() {
    std::uint32_t index = 0;
    for (const std::string& entry : entries_) {
      std::unique_ptr<card::CardImage> spare;
      {
        // Wait for the slot of this read to be taken (kAhead reads back).
        std::unique_lock lock(mutex_);
        if (!stop_ && index - taken_ >= kAhead) {
          // Woken when kBatch slots are free.
          readerWaitsFor_ = index - kAhead + kBatch;
          slotFree_.wait(lock, [this] { return stop_ || taken_ >= readerWaitsFor_; });
          readerWaitsFor_ = 0;
        }
        if (stop_) return;
        spare = std::move(slots_[index % kAhead].spare);
      }
      // The slot is the reader's now: it is read into without the lock.
      Item item;
      try {
        item.read = card::ReadImageFile(EntryPath(dir_, entry), std::move(spare));
      } catch (...) {
        item.failure = std::current_exception();
      }
      bool wake = false;
      {
        const std::lock_guard lock(mutex_);
        slots_[index % kAhead].item = std::move(item);
        handed_ = ++index;
        wake = searchWaitsFor_ != 0 && handed_ >= searchWaitsFor_;
      }
      if (wake) readDone_.notify_one();
    }
  }

  const std::vector<std::string>& entries_;
  const std::string dir_;
  std::array<Slot, kAhead> slots_;
  // Guards the counts, the flags and the handing over of the slots.
  std::mutex mutex_;
  // Signalled when handed_ moves (to a waiting search) and when taken_ moves or the reading is
  // to stop (to a waiting reader).
  std::condition_variable readDone_;
  std::condition_variable slotFree_;
  std::uint32_t handed_ = 0;
  std::uint32_t taken_ = 0;
  // While a side sleeps: the other side's count that wakes it (0 while it does not sleep).
  std::uint32_t searchWaitsFor_ = 0;
  std::uint32_t readerWaitsFor_ = 0;
  bool stop_ = false;
  // The search's own count of reads taken.
  std::uint32_t next_ = 0;
  // Started once everything it uses is there; not joinable when it could not be started.
  std::thread thread_;
};

}  // namespace

bool MatchWildcard(std::string_view text, std::string_view pattern) {
  return Match(UpToNul(text), UpToNul(pattern), false);
}

std::string SearchPattern(std::string_view searchString) {
  std::string pattern = "*";
  pattern += searchString;
  pattern += '*';
  return pattern;
}

bool MatchFileMask(std::string_view name, std::string_view mask) {
  if (mask == "*.*") return true;
  return Match(UpToNul(name), UpToNul(mask), true);
}

void SortFileList(std::vector<std::string>& entries) {
  const auto less = [](const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    // Equal bytes fold alike: the folding starts where the bytes first differ (paths in one
    // list mostly share a long beginning).
    const std::size_t same = static_cast<std::size_t>(
        std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
        a.begin());
    for (std::size_t i = same; i < n; ++i) {
      const unsigned char x = FoldCase(static_cast<unsigned char>(a[i]));
      const unsigned char y = FoldCase(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  };
  std::sort(entries.begin(), entries.end(), less);
}

std::vector<std::string> ListMatchingFiles(const std::string& dir, std::string_view masks) {
  std::vector<std::string> out;
  DirHandle handle(::open(WithSlash(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.IsOpen()) return out;
  const std::vector<std::string_view> list = SplitMasks(masks);
  for (const auto& entry : handle.Names()) {
    const std::string& name = entry.name;
    if (entry.isDir || IsHiddenName(name) || !handle.IsRegularFile(entry)) continue;
    if (std::any_of(list.begin(), list.end(),
                    [&name](std::string_view mask) { return MatchFileMask(name, mask); }))
      out.push_back(name);
  }
  SortFileList(out);
  return out;
}

void CollectMatchingFiles(const std::string& dir, std::string_view mask,
                          std::vector<std::string>& out) {
  const std::string root = WithSlash(dir);
  VisitedSet visited;
  // The starting directory may itself be given through a symbolic link; only the links met on
  // the way down are not followed.
  Walk(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root, mask, 0, visited, out);
}

std::string EntryPath(const std::string& dir, const std::string& entry) {
  if (entry.find('/') != std::string::npos || dir.empty()) return entry;
  return WithSlash(dir) + entry;
}

std::string TrimTitle(std::string_view title) { return std::string(TrimmedTitle(title)); }

std::size_t SearchFiles(const std::vector<std::string>& entries, const std::string& dir,
                        std::string_view searchString, const SearchHooks& hooks) {
  const auto processEvents = [&hooks] {
    if (hooks.processEvents) hooks.processEvents();
  };
  const std::string pattern = SearchPattern(searchString);
  std::size_t hits = 0;
  // The temporary accessor of this search; the unique_ptr frees it on every way out, an
  // exception from the loader included.
  const auto accessor = std::make_unique<card::TMko_F_Ac>(nullptr, true);
  ReadAhead reads(entries, dir);
  for (const std::string& entry : entries) {
    if (hooks.onFile) hooks.onFile(entry);
    if (!accessor->TakeImageFile(reads.Next(accessor->TakeSpare()))) {
      processEvents();
      if (hooks.onFileDone) hooks.onFileDone();
      continue;
    }
    accessor->ClearDirEntries();
    for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) {
      if (accessor->ReadDirEntry(e)) {
        const std::string& title = accessor->BlockInf.Titles[e];
        if (!title.empty() && MatchWildcard(title, pattern)) {
          ++hits;
          if (hooks.onHit) hooks.onHit(SearchHit{TrimmedTitle(title), entry, e});
        }
      }
      processEvents();
    }
    if (hooks.onFileDone) hooks.onFileDone();
  }
  return hits;
}

}  // namespace view
