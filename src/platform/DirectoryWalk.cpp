#include "platform/DirectoryWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

namespace platform {

namespace {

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

// A directory that cannot be read, told to the walk's hook (when there is one): its path without
// the "/" at its end, and the error of its open (openError), else errno as its opening left it.
using UnreadableHook = SortedTreeWalk::UnreadableHook;
void TellUnreadable(const UnreadableHook* hook, const std::string& dir, int openError) {
  const int error = openError != 0 ? openError : errno;
  if (hook == nullptr || !*hook) return;
  (*hook)(dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir, error);
}

void Walk(int fd, const std::string& dir, const std::vector<std::string>& masks, int depth,
          VisitedSet& visited, std::vector<std::string>& out,
          const UnreadableHook* unreadable = nullptr, int openError = 0) {
  DirHandle handle(fd);
  if (!handle.IsOpen()) {
    TellUnreadable(unreadable, dir, openError);
    return;
  }
  struct stat self {};
  if (::fstat(handle.Fd(), &self) != 0 || !visited.emplace(self.st_dev, self.st_ino).second) return;

  const auto names = handle.Names();
  if (depth < kMaxSearchDepth) {
    for (const auto& entry : names) {
      if (!entry.isDir || IsHiddenName(entry.name)) continue;
      const int sub = OpenDirectory(handle.Fd(), entry.name);
      const int openError = sub < 0 ? errno : 0;
      Walk(sub, dir + entry.name + "/", masks, depth + 1, visited, out, unreadable, openError);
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

}  // namespace

std::string_view UpToNul(std::string_view s) {
  const std::size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool MatchWildcardBytes(std::string_view text, std::string_view pattern, bool foldCase) {
  return Match(text, pattern, foldCase);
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
  // Equal bytes fold alike: the keys are compared from where the bytes first differ (names in
  // one directory mostly share a beginning).
  const std::size_t n = std::min(a.name.size(), b.name.size());
  const auto aEnd = a.name.begin() + static_cast<std::ptrdiff_t>(n);
  std::size_t i = static_cast<std::size_t>(
      std::mismatch(a.name.begin(), aEnd, b.name.begin()).first - a.name.begin());
  for (;; ++i) {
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
  UnreadableHook unreadable;

  // Adds the level of directory fd, unless it cannot be read (openError: why its open failed)
  // or has been walked already.
  void Enter(int fd, std::string path, int depth, int openError = 0) {
    auto handle = std::make_unique<DirHandle>(fd);
    if (!handle->IsOpen()) {
      if (depth > 0) TellUnreadable(&unreadable, path, openError);
      return;
    }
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

void SortedTreeWalk::OnUnreadableDirectory(UnreadableHook hook) {
  state_->unreadable = std::move(hook);
}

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
        // Made at its full size at once (an entry moved out leaves no room behind).
        entry.reserve(top.path.size() + name.name.size());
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
      const int sub = OpenDirectory(fd, name.name);
      const int openError = sub < 0 ? errno : 0;
      // top and name are not used after this: the new level may move them.
      state_->Enter(sub, std::move(path), depth, openError);
      continue;
    }
    State::Level together;
    for (std::size_t i = top.next - 1; i < end; ++i) {
      const std::string& one = top.names[i].name;
      const int sub = OpenDirectory(fd, one);
      const int openError = sub < 0 ? errno : 0;
      Walk(sub, top.path + one + "/", state_->masks, depth, state_->visited, together.paths,
           &state_->unreadable, openError);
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

}  // namespace platform
