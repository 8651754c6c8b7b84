#include "core/SaveSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "card/SaveTitle.h"
#include "card/TMko_F_Ac.h"
#include "layout/CardLayout.h"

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
    std::vector<Name> names = UnsortedNames();
    // Names in one directory differ, so the name alone orders them.
    std::sort(names.begin(), names.end(),
              [](const Name& a, const Name& b) { return a.name < b.name; });
    return names;
  }

  // The same names in the order the directory gives them.
  std::vector<Name> UnsortedNames() {
    std::vector<Name> names;
    while (const dirent* d = ::readdir(dir_)) {
      std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = d->d_type == DT_DIR;
      bool isRegular = d->d_type == DT_REG;
      if (d->d_type == DT_UNKNOWN) {
        struct stat st {};
        const bool known = ::fstatat(Fd(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        isDir = known && S_ISDIR(st.st_mode);
        isRegular = known && S_ISREG(st.st_mode);
      }
      names.push_back(Name{std::move(name), isDir, isRegular});
    }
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

// Whether name matches one of masks.
bool AnyMask(std::string_view name, const std::vector<std::string>& masks) {
  return std::any_of(masks.begin(), masks.end(),
                     [name](const std::string& mask) { return MatchFileMask(name, mask); });
}

void Walk(int fd, const std::string& dir, const std::vector<std::string>& masks, int depth,
          VisitedSet& visited, std::vector<std::string>& out) {
  DirHandle handle(fd);
  if (!handle.IsOpen()) return;
  struct stat self {};
  if (::fstat(handle.Fd(), &self) != 0 || !visited.emplace(self.st_dev, self.st_ino).second) return;

  const auto names = handle.Names();
  if (depth < kMaxSearchDepth) {
    for (const auto& entry : names) {
      if (!entry.isDir || IsHiddenName(entry.name)) continue;
      Walk(OpenDirectory(handle.Fd(), entry.name), dir + entry.name + "/", masks, depth + 1,
           visited, out);
    }
  }
  for (const auto& entry : names) {
    if (!entry.isDir && AnyMask(entry.name, masks) && handle.IsRegularFile(entry))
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

// A target list held whole, handed out in order.
class ListSource final : public EntrySource {
 public:
  explicit ListSource(const std::vector<std::string>& entries) : entries_(entries) {}
  bool Next(std::string& entry) override {
    if (next_ == entries_.size()) return false;
    entry = entries_[next_++];
    return true;
  }

 private:
  const std::vector<std::string>& entries_;
  std::size_t next_ = 0;
};

// Reads the files of a search on threads of their own, a few files ahead of the search, so that
// reading files overlaps with matching the one before and showing its hits, and two files are
// read at once where there are processors for it (reading a file from the page cache is a copy
// that keeps one processor busy, and a disk answers two reads at once sooner than one after the
// other). The entries are taken from their source in order and handed out in order; judging
// each read (and every message about it) stays with the search. At most kAhead reads wait to be
// taken, so a search held up by a message box holds the reading up too. However the search
// ends, the reading threads are stopped and joined before the object is gone.
//
// The threads meet in a ring of kAhead slots under one mutex. A reader takes the next entry
// from the source and the slot of its place in the list together (under a second mutex, so
// that the places follow the source's order), reads the file into the slot without the lock and
// marks it read; the reads handed over are those up to the first slot not read yet. A slot
// belongs to its reader from the moment it is claimed until it is marked read, and to the
// search from then until the search has taken it. A side that finds nothing to do sleeps on its
// condition variable, and is woken only once the other side has done kBatch reads for it (or
// the reading has ended): a sleep and a wake-up cost far more than a read from the page cache,
// so they are had once for several files rather than for each. A handover with nobody waiting
// costs a lock and nothing more.
class ReadAhead {
 public:
  static constexpr std::uint32_t kAhead = 8;
  static constexpr std::uint32_t kBatch = kAhead / 2;

  struct Item {
    // The entry as the source gave it.
    std::string entry;
    card::ImageFileRead read;
    // An error while reading, raised again by the search.
    std::exception_ptr failure;
    // Set on the item after the last entry (failure may tell why the list ended).
    bool end = false;
  };

  // At most one reader where the processors are too few for two; with none (or without a
  // thread to spare), each file is read when its turn comes, by Next itself.
  ReadAhead(EntrySource& source, std::string dir, unsigned readers)
      : source_(source), dir_(std::move(dir)) {
    if (std::thread::hardware_concurrency() < 3) readers = std::min(readers, 1U);
    threads_.reserve(readers);
    try {
      for (unsigned i = 0; i < readers; ++i) threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
    }
  }
  ~ReadAhead() {
    if (threads_.empty()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    // A reader waiting for a slot wakes and sees the stop.
    slotFree_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Puts the next entry and its read into item, waited for when it is not there yet; answers
  // false after the last one (and raises an error of the source that ended the list). An
  // error while reading the file is left in item.failure. spare is storage for a later read.
  bool Next(std::unique_ptr<card::CardImage> spare, Item& item) {
    if (threads_.empty()) {
      if (!source_.Next(item.entry)) return false;
      Read(item, std::move(spare));
      return true;
    }
    const std::uint32_t index = next_++;
    Slot& slot = slots_[index % kAhead];
    std::string used = std::move(item.entry);
    bool wake = false;
    {
      std::unique_lock lock(mutex_);
      if (handed_ == index) {
        // Woken when kBatch reads are there, or the last one.
        searchWaitsFor_ = index + kBatch;
        readDone_.wait(lock, [this, index] {
          return handed_ != index && (handed_ >= searchWaitsFor_ || handed_ > end_);
        });
        searchWaitsFor_ = 0;
      }
      item = std::move(slot.item);
      slot.read = false;
      // The entry's storage goes back to the readers with the slot.
      slot.item.entry = std::move(used);
      slot.spare = std::move(spare);
      taken_ = index + 1;
      wake = readerWaitsFor_ != 0 && taken_ >= readerWaitsFor_;
    }
    if (wake) slotFree_.notify_one();
    if (!item.end) return true;
    if (item.failure) std::rethrow_exception(item.failure);
    return false;
  }

 private:
  struct Slot {
    Item item;
    std::unique_ptr<card::CardImage> spare;
    // Set once the slot's reader has put its read there.
    bool read = false;
  };

  void Read(Item& item, std::unique_ptr<card::CardImage> spare) const {
    try {
      // A full path is read as it is, without a copy.
      item.read = item.entry.find('/') != std::string::npos
                      ? card::ReadImageFile(item.entry, std::move(spare))
                      : card::ReadImageFile(EntryPath(dir_, item.entry), std::move(spare));
    } catch (...) {
      item.failure = std::current_exception();
    }
  }

  void Run() {
    for (;;) {
      std::uint32_t index = 0;
      std::unique_ptr<card::CardImage> spare;
      Item item;
      {
        const std::lock_guard claiming(sourceMutex_);
        {
          // Wait for the slot of the next read to be taken (kAhead reads back).
          std::unique_lock lock(mutex_);
          if (!stop_ && claimed_ <= end_ && claimed_ - taken_ >= kAhead) {
            // Woken when kBatch slots are free.
            readerWaitsFor_ = claimed_ - kAhead + kBatch;
            slotFree_.wait(lock, [this] { return stop_ || taken_ >= readerWaitsFor_; });
            readerWaitsFor_ = 0;
          }
          // After the end, or told to stop: nothing more to read.
          if (stop_ || claimed_ > end_) return;
          index = claimed_++;
          Slot& slot = slots_[index % kAhead];
          spare = std::move(slot.spare);
          item.entry = std::move(slot.item.entry);
        }
        // The entry for this place in the list; the slot is this reader's now.
        try {
          item.end = !source_.Next(item.entry);
        } catch (...) {
          item.failure = std::current_exception();
          item.end = true;
        }
        if (item.end) {
          const std::lock_guard lock(mutex_);
          end_ = index;
        }
      }
      if (!item.end) Read(item, std::move(spare));
      bool wake = false;
      {
        const std::lock_guard lock(mutex_);
        Slot& slot = slots_[index % kAhead];
        slot.item = std::move(item);
        slot.read = true;
        // The reads handed over reach up to the first one not read yet.
        while (handed_ < claimed_ && slots_[handed_ % kAhead].read) ++handed_;
        wake = searchWaitsFor_ != 0 && (handed_ >= searchWaitsFor_ || handed_ > end_);
      }
      if (wake) readDone_.notify_one();
    }
  }

  EntrySource& source_;
  const std::string dir_;
  std::array<Slot, kAhead> slots_;
  // Taken by a reader while it claims a slot and takes the next entry from the source.
  std::mutex sourceMutex_;
  // Guards the counts, the flags and the handing over of the slots.
  std::mutex mutex_;
  // Signalled when handed_ moves (to a waiting search) and when taken_ moves or the reading is
  // to stop (to a waiting reader).
  std::condition_variable readDone_;
  std::condition_variable slotFree_;
  // Places in the list claimed by the readers, handed over to the search, and taken by it.
  std::uint32_t claimed_ = 0;
  std::uint32_t handed_ = 0;
  std::uint32_t taken_ = 0;
  // The place of the item after the last entry, once the source has ended.
  std::uint32_t end_ = std::numeric_limits<std::uint32_t>::max();
  // While a side sleeps: the other side's count that wakes it (0 while it does not sleep).
  std::uint32_t searchWaitsFor_ = 0;
  std::uint32_t readerWaitsFor_ = 0;
  bool stop_ = false;
  // The search's own count of reads taken.
  std::uint32_t next_ = 0;
  // Started once everything they use is there; empty when none could be started.
  std::vector<std::thread> threads_;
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
  // A list made in this order already (the sorted walk's) is left as it is after one look.
  if (std::is_sorted(entries.begin(), entries.end(), less)) return;
  std::sort(entries.begin(), entries.end(), less);
}

bool TakesEveryFile(std::string_view masks) {
  const std::vector<std::string_view> list = SplitMasks(masks);
  return std::find(list.begin(), list.end(), "*") != list.end();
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
  Walk(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root, {std::string(mask)}, 0,
       visited, out);
}

// --- SortedTreeWalk ---

namespace {

// Whether a and b differ in the case of ASCII letters at most.
bool SameFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(static_cast<unsigned char>(x)) ==
                  FoldCase(static_cast<unsigned char>(y));
         });
}

// Whether the paths below a go before those below b in a directory's list (SortFileList's order
// of full paths). A file stands for its own path, a directory for every path below it, which
// all begin with its name and a "/"; since no name holds a "/", a file and a directory never
// tie, and two directories tie only when their names differ in case alone.
bool PathOrderLess(const DirHandle::Name& a, const DirHandle::Name& b) {
  // A name's key: its bytes folded, then "/" for a directory; -1 past its end, so that a key
  // goes before the longer ones it begins.
  const auto at = [](const DirHandle::Name& n, std::size_t i) -> int {
    if (i < n.name.size()) return FoldCase(static_cast<unsigned char>(n.name[i]));
    if (i == n.name.size() && n.isDir) return '/';
    return -1;
  };
  for (std::size_t i = 0;; ++i) {
    const int x = at(a, i);
    const int y = at(b, i);
    if (x != y) return x < y;
    if (x < 0) break;
  }
  return a.name < b.name;
}

}  // namespace

struct SortedTreeWalk::State {
  struct Level {
    std::unique_ptr<DirHandle> handle;
    // The directory's path, ending in "/".
    std::string path;
    int depth = 0;
    std::vector<DirHandle::Name> names;
    // Or, for directories walked together, their files collected and sorted.
    std::vector<std::string> paths;
    std::size_t next = 0;
  };
  std::vector<std::string> masks;
  VisitedSet visited;
  std::vector<Level> levels;

  // Adds the level of directory fd, unless it cannot be read or has been walked already.
  void Enter(int fd, std::string path, int depth) {
    auto handle = std::make_unique<DirHandle>(fd);
    if (!handle->IsOpen()) return;
    struct stat self {};
    if (::fstat(handle->Fd(), &self) != 0 || !visited.emplace(self.st_dev, self.st_ino).second)
      return;
    Level level;
    level.names = handle->UnsortedNames();
    std::sort(level.names.begin(), level.names.end(), PathOrderLess);
    level.handle = std::move(handle);
    level.path = std::move(path);
    level.depth = depth;
    levels.push_back(std::move(level));
  }
};

SortedTreeWalk::SortedTreeWalk(const std::string& dir, std::string_view mask, bool severalMasks)
    : state_(std::make_unique<State>()) {
  if (severalMasks) {
    for (const std::string_view one : SplitMasks(mask)) state_->masks.emplace_back(one);
  } else {
    state_->masks.emplace_back(mask);
  }
  const std::string root = WithSlash(dir);
  // The starting directory may itself be given through a symbolic link; only the links met on
  // the way down are not followed.
  state_->Enter(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root, 0);
}

SortedTreeWalk::~SortedTreeWalk() = default;

bool SortedTreeWalk::Next(std::string& entry) {
  auto& levels = state_->levels;
  while (!levels.empty()) {
    State::Level& top = levels.back();
    if (!top.paths.empty()) {
      if (top.next < top.paths.size()) {
        entry = std::move(top.paths[top.next++]);
        return true;
      }
      levels.pop_back();
      continue;
    }
    if (top.next == top.names.size()) {
      levels.pop_back();
      continue;
    }
    const DirHandle::Name& name = top.names[top.next++];
    if (!name.isDir) {
      if (AnyMask(name.name, state_->masks) && top.handle->IsRegularFile(name)) {
        entry = top.path;
        entry += name.name;
        return true;
      }
      continue;
    }
    if (IsHiddenName(name.name) || top.depth >= kMaxSearchDepth) continue;
    // Directories whose names differ in case only: their paths interleave.
    std::size_t end = top.next;
    while (end < top.names.size() && top.names[end].isDir &&
           SameFolded(top.names[end].name, name.name))
      ++end;
    const int fd = top.handle->Fd();
    const int depth = top.depth + 1;
    if (end == top.next) {
      std::string path = top.path + name.name + "/";
      // top and name are not used after this: the new level may move them.
      state_->Enter(OpenDirectory(fd, name.name), std::move(path), depth);
      continue;
    }
    State::Level together;
    for (std::size_t i = top.next - 1; i < end; ++i) {
      const std::string& one = top.names[i].name;
      Walk(OpenDirectory(fd, one), top.path + one + "/", state_->masks, depth, state_->visited,
           together.paths);
    }
    top.next = end;
    SortFileList(together.paths);
    if (!together.paths.empty()) levels.push_back(std::move(together));
  }
  return false;
}

std::string EntryPath(const std::string& dir, const std::string& entry) {
  if (entry.find('/') != std::string::npos || dir.empty()) return entry;
  return WithSlash(dir) + entry;
}

std::size_t SearchFiles(const std::vector<std::string>& entries, const std::string& dir,
                        std::string_view searchString, const SearchHooks& hooks,
                        unsigned readAheadThreads) {
  ListSource source(entries);
  return SearchFiles(source, dir, searchString, hooks, readAheadThreads);
}

std::size_t SearchFiles(EntrySource& entries, const std::string& dir, std::string_view searchString,
                        const SearchHooks& hooks, unsigned readAheadThreads) {
  const auto processEvents = [&hooks] {
    if (hooks.processEvents) hooks.processEvents();
  };
  const std::string pattern = SearchPattern(searchString);
  // MatchWildcard's pattern, cut at its first NUL once for every title.
  const std::string_view patternBytes = UpToNul(pattern);
  std::size_t hits = 0;
  // The temporary accessor of this search; the unique_ptr frees it on every way out, an
  // exception from the loader included.
  const auto accessor = std::make_unique<card::TMko_F_Ac>(nullptr, true);
  ReadAhead reads(entries, dir, readAheadThreads);
  ReadAhead::Item item;
  while (reads.Next(accessor->TakeSpare(), item)) {
    const std::string& entry = item.entry;
    if (hooks.passOverOtherFiles && !item.failure && !item.read.openError && !item.read.format &&
        item.read.refusal && item.read.refusal->fault == card::ImageFault::kNotACard) {
      continue;
    }
    if (hooks.onFile) hooks.onFile(entry);
    if (item.failure) std::rethrow_exception(std::exchange(item.failure, nullptr));
    if (!accessor->TakeImageFile(std::move(item.read))) {
      processEvents();
      if (hooks.onFileDone) hooks.onFileDone();
      continue;
    }
    accessor->ClearDirEntries();
    for (std::uint8_t e = 1; e <= card::kEntryCount; ++e) {
      if (accessor->ReadDirEntry(e)) {
        const std::string& title = accessor->BlockInf.Titles[e];
        if (!title.empty() && (hooks.match ? hooks.match(UpToNul(title))
                                           : Match(UpToNul(title), patternBytes, false))) {
          ++hits;
          if (hooks.onHit) hooks.onHit(SearchHit{card::TrimmedTitle(title), entry, e});
        }
      }
      processEvents();
    }
    if (hooks.onFileDone) hooks.onFileDone();
  }
  return hits;
}

}  // namespace view
