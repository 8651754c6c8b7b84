#include "core/WriteHistory.h"

#include <dirent.h>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "card/TMko_M_Ac.h"
#include "core/CardCore.h"
#include "core/SettingsFile.h"
#include "device/PortDevice.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/ProfileFile.h"

namespace core {

namespace {

constexpr const char* kEntrySuffix = ".entry";
constexpr int kFramesOnCard = card::kBlockCount * card::kFramesPerBlock;

// --- Entry files ------------------------------------------------------------------------------

std::span<const std::uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Record(const std::string& tag, std::span<const std::uint8_t> payload) {
  std::string r = tag + " " + std::to_string(payload.size()) + "\n";
  r.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  return r;
}
std::string Record(const std::string& tag, const std::string& payload) {
  return Record(tag, AsBytes(payload));
}

std::string FrameHash(const card::Frame& f) { return HashHex({f.data(), f.size()}); }

// "frame" payload: block, frame, readable, the old content (128 bytes), its hash and the new
// hash (64 digits each).
std::string FrameRecord(const HistoryFrame& f) {
  std::string p;
  p.push_back(static_cast<char>(f.block));
  p.push_back(static_cast<char>(f.frame));
  p.push_back(f.readable ? '1' : '0');
  p.append(reinterpret_cast<const char*>(f.before.data()), f.before.size());
  p += f.beforeHash.empty() ? std::string(64, '-') : f.beforeHash;
  p += f.afterHash;
  return Record("frame", p);
}

// A frame's place and a hash: "frame-after" (the new hash of a card frame written again) and
// "file-frame" (what a frame write of the virtual card put into its backing file).
std::string PlaceRecord(const char* tag, std::uint8_t block, std::uint8_t frame,
                        const std::string& hash) {
  std::string p;
  p.push_back(static_cast<char>(block));
  p.push_back(static_cast<char>(frame));
  p += hash;
  return Record(tag, p);
}

// The after hash of a frame recorded before it was written.
const std::string kNotWrittenYet(64, '-');

std::optional<std::uint64_t> EntryId(const std::string& name) {
  const std::string_view suffix = kEntrySuffix;
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  const std::string digits = name.substr(0, name.size() - suffix.size());
  if (digits.size() > 18 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoull(digits);
}

// The records of an entry file, read into an entry. A record cut short ends the entry where it
// was whole (a kill while it was written); a record that cannot be read, or one of the wrong size,
// makes the entry damaged (e.damage says why), as does an entry without what its write replaced.
HistoryEntry ParseEntry(const std::string& text) {
  HistoryEntry e;
  // Where each frame of the card is in e.frames (-1: not there), for the records that name it
  // again.
  std::vector<int> at(kFramesOnCard, -1);
  const auto frameAt = [&](std::uint8_t block, std::uint8_t frame, bool add) -> HistoryFrame* {
    const std::size_t i = std::size_t{block} * card::kFramesPerBlock + frame;
    if (i >= at.size() || (at[i] < 0 && !add)) return nullptr;
    if (at[i] < 0) {
      HistoryFrame f;
      f.block = block;
      f.frame = frame;
      at[i] = static_cast<int>(e.frames.size());
      e.frames.push_back(f);
    }
    return &e.frames[static_cast<std::size_t>(at[i])];
  };
  const auto damaged = [&e](const std::string& why) {
    if (e.damage.empty()) e.damage = why;
  };
  bool existedSeen = false, beforeSeen = false, beforeHashSeen = false, directorySeen = false;
  std::size_t pos = 0;
  while (pos < text.size() && e.damage.empty()) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) break;  // cut short in its first line
    const std::string head = text.substr(pos, nl - pos);
    const std::size_t sp = head.find(' ');
    const std::string tag = head.substr(0, sp);
    const std::string digits = sp == std::string::npos ? std::string() : head.substr(sp + 1);
    const bool tagOk = !tag.empty() && std::all_of(tag.begin(), tag.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || c == '-';
    });
    const bool lenOk =
        !digits.empty() && digits.size() <= 12 &&
        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!tagOk || !lenOk) {
      damaged("its record at byte " + std::to_string(pos) + " cannot be read");
      break;
    }
    const std::size_t len = std::stoul(digits);
    if (len > text.size() - (nl + 1)) break;  // cut short: the entry ends where it was whole
    const std::string p = text.substr(nl + 1, len);
    pos = nl + 1 + len;
    const auto wrongSize = [&] { damaged("its " + tag + " record is not whole"); };
    if (tag == "time") {
      if (p.empty() || p.size() > 18 ||
          !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
        wrongSize();
      else
        e.time = std::stoll(p);
    } else if (tag == "command") {
      e.command = p;
    } else if (tag == "target") {
      e.target = p;
    } else if (tag == "kind") {
      e.kind = p == "card" ? HistoryEntry::Kind::Card : HistoryEntry::Kind::File;
    } else if (tag == "words") {
      e.words = p;
    } else if (tag == "existed") {
      e.existed = p == "1";
      existedSeen = true;
    } else if (tag == "before") {
      e.before.assign(p.begin(), p.end());
      beforeSeen = true;
    } else if (tag == "before-hash") {
      e.beforeHash = p;
      beforeHashSeen = true;
    } else if (tag == "after-hash") {
      e.afterHash = p;
    } else if (tag == "removed") {
      e.removed = true;
    } else if (tag == "directory") {
      if (p.size() != e.directory.size() * card::kFrameSize) {
        wrongSize();
        continue;
      }
      for (std::size_t i = 0; i < e.directory.size(); ++i)
        std::copy_n(p.begin() + static_cast<std::ptrdiff_t>(i * card::kFrameSize), card::kFrameSize,
                    e.directory[i].begin());
      e.directoryHash = HashHex(AsBytes(p));
      directorySeen = true;
    } else if (tag == "frame") {
      HistoryFrame* f =
          p.size() == 3 + card::kFrameSize + 128
              ? frameAt(static_cast<std::uint8_t>(p[0]), static_cast<std::uint8_t>(p[1]), true)
              : nullptr;
      if (!f) {
        wrongSize();
        continue;
      }
      f->readable = p[2] == '1';
      std::copy_n(p.begin() + 3, card::kFrameSize, f->before.begin());
      f->beforeHash = f->readable ? p.substr(3 + card::kFrameSize, 64) : std::string();
      f->afterHash = p.substr(3 + card::kFrameSize + 64, 64);
    } else if (tag == "file-frame" || tag == "frame-after") {
      // A frame of the virtual card's file written, or a card's frame written again (only a
      // frame recorded before): its new hash.
      if (p.size() != 2 + 64) {
        wrongSize();
        continue;
      }
      if (HistoryFrame* f = frameAt(static_cast<std::uint8_t>(p[0]),
                                    static_cast<std::uint8_t>(p[1]), tag == "file-frame"))
        f->afterHash = p.substr(2);
    } else if (tag == "done") {
      e.finished = true;
    }
  }
  if (e.command.empty() || e.target.empty())
    damaged(text.empty() ? "it is empty" : "it is not a history entry");
  const bool replacedKept = e.kind == HistoryEntry::Kind::File
                                ? existedSeen && beforeSeen && beforeHashSeen
                                : directorySeen || e.frames.empty();
  if (!replacedKept) damaged("it is cut short: what the write replaced is not in it in full");
  return e;
}

// The head of an entry file: its first records (the time, the command and the target, which are
// written first), without the frames or the file it keeps; and the file's size.
constexpr std::size_t kEntryHead = std::size_t{16} * 1024;
bool ReadHead(const std::string& path, std::string& head, std::uint64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    size = static_cast<std::uint64_t>(st.st_size);
    head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size, kEntryHead)));
    std::size_t got = 0;
    while (ok && got < head.size()) {
      const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // a file cut meanwhile: what was read is the head
      got += static_cast<std::size_t>(n);
    }
    head.resize(got);
  }
  ::close(fd);
  return ok;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Reason(int err) { return std::strerror(err); }

// Makes dir and the directories above it that are missing; the history directory itself 0700.
void MakeDirectory(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path p(dir);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw HistoryError("cannot make " + dir + ": " + Reason(errno));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw HistoryError(dir + " is not a directory");
  if ((st.st_mode & 077) != 0) (void)::chmod(dir.c_str(), 0700);
}

std::string Canonical(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path c =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : c.string();
}

}  // namespace

std::string HashHex(std::span<const std::uint8_t> bytes) {
  sha256_ctx ctx{};
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), bytes.data());
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
  sha256_digest(&ctx, digest.size(), digest.data());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (const std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::size_t HistoryEntry::UnreadableFrames() const {
  return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(),
                                                [](const HistoryFrame& f) { return !f.readable; }));
}

void CheckEntryHashes(HistoryEntry& e) {
  if (!e.damage.empty()) return;
  if (e.kind == HistoryEntry::Kind::File) {
    if (HashHex(e.before) != e.beforeHash)
      e.damage = "what it kept of " + e.target + " does not match its hash";
    return;
  }
  for (const HistoryFrame& f : e.frames)
    if (f.readable && FrameHash(f.before) != f.beforeHash) {
      e.damage = "what it kept of block " + std::to_string(f.block) + ", frame " +
                 std::to_string(f.frame) + " does not match its hash";
      return;
    }
}

// --- Settings ---------------------------------------------------------------------------------

std::string DefaultHistoryDir() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/mekoru/history";
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.local/state/mekoru/history";
  return {};
}

HistorySettings ReadHistorySettings(const platform::ProfileText& file) {
  core::SettingsValues values;
  (void)ReadSettings(file, values);  // a malformed link address stops only its own section
  HistorySettings s;
  s.dir = values.historyDir.empty() ? DefaultHistoryDir() : values.historyDir;
  s.keep = values.historyKeep;
  s.maxBytes = static_cast<std::uint64_t>(std::max<std::int32_t>(values.historyMaxMiB, 0)) << 20;
  s.days = std::max<std::int32_t>(values.historyDays, 0);
  return s;
}

HistorySettings ReadHistorySettings(const std::string& path) {
  std::string refusal;
  return ReadHistorySettings(platform::ProfileFile(path).LoadSettings(refusal));
}

// --- The history directory ----------------------------------------------------------------------

std::vector<HistoryEntry> WriteHistory::Entries(bool checkHashes) const {
  return Read(checkHashes, false);
}

std::vector<HistoryEntry> WriteHistory::Read(bool checkHashes, bool headsOnly) const {
  std::vector<HistoryEntry> out;
  if (settings_.dir.empty()) return out;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(settings_.dir, ec)) {
    const std::optional<std::uint64_t> id = EntryId(item.path().filename().string());
    if (!id) continue;
    const std::string path = item.path().string();
    std::string text;
    HistoryEntry e;
    std::uint64_t size = 0;
    try {
      if (headsOnly) {
        if (!ReadHead(path, text, size)) throw platform::IoError::FromErrno(errno, path);
      } else {
        text = platform::ReadWholeFile(path);
        size = text.size();
      }
      e = ParseEntry(text);
    } catch (const std::exception& error) {
      e.damage = std::string("it cannot be read: ") + error.what();
    }
    if (checkHashes) CheckEntryHashes(e);
    // An entry that names no time of its own is as old as its file.
    if (struct stat st{}; e.time == 0 && ::stat(path.c_str(), &st) == 0) e.time = st.st_mtime;
    e.id = *id;
    e.fileSize = size;
    e.path = path;
    out.push_back(std::move(e));
  }
  std::sort(out.begin(), out.end(),
            [](const HistoryEntry& a, const HistoryEntry& b) { return a.id > b.id; });
  return out;
}

std::optional<HistoryEntry> WriteHistory::Find(std::uint64_t id) const {
  for (HistoryEntry& e : Entries(true))
    if (e.id == id) return std::move(e);
  return std::nullopt;
}

void WriteHistory::Prune(std::int64_t now) const {
  // What an entry holds is not needed here: its time and size are.
  const std::vector<HistoryEntry> entries = Read(false, true);  // newest first
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HistoryEntry& e = entries[i];
    total += e.fileSize;
    const bool tooOld = settings_.days > 0 && now - e.time > std::int64_t{settings_.days} * 86400;
    if (i > 0 && (tooOld || total > settings_.maxBytes)) (void)::unlink(e.path.c_str());
  }
}

std::pair<std::string, std::uint64_t> WriteHistory::CreateEntryFile() const {
  if (settings_.dir.empty())
    throw HistoryError("no directory for it: neither XDG_STATE_HOME nor HOME is set");
  MakeDirectory(settings_.dir);
  std::uint64_t next = 1;
  std::error_code ec;
  for (const auto& item : std::filesystem::directory_iterator(settings_.dir, ec))
    if (const auto id = EntryId(item.path().filename().string())) next = std::max(next, *id + 1);
  for (int tries = 0; tries < 100; ++tries, ++next) {
    const std::string path = settings_.dir + "/" + std::to_string(next) + kEntrySuffix;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return {path, next};
    }
    if (errno != EEXIST) throw HistoryError("cannot create " + path + ": " + Reason(errno));
  }
  throw HistoryError("cannot create an entry in " + settings_.dir);
}

// --- Recording ----------------------------------------------------------------------------------

namespace {

// Sets the recorder's reading ahead (HistoryRecorder::readAhead_) for its lifetime.
class ReadingAhead {
 public:
  explicit ReadingAhead(const std::function<void(bool)>& set) : set_(set) {
    if (set_) set_(true);
  }
  ~ReadingAhead() {
    if (set_) set_(false);
  }
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;

 private:
  const std::function<void(bool)>& set_;
};

}  // namespace

struct HistoryRecorder::Open {
  std::string target;
  HistoryEntry::Kind kind = HistoryEntry::Kind::File;
  std::string path;
  std::uint64_t id = 0;
  int fd = -1;
  // The frames recorded (cards; the virtual card's file: the frames its write puts there).
  enum Recorded : std::uint8_t {
    No,
    Yes,
    WithNewHash,  // recorded with the new hash WillWrite gave: a write of just that is known
  };
  std::vector<Recorded> recorded = std::vector<Recorded>(kFramesOnCard, No);
  bool synced = false;
  int writes = 0;  // the writes that went ahead
  // A file: whether it was there, the hash of what it held before ("" until recorded) and of
  // what the last write puts there, and whether it is removed.
  bool existed = true;
  std::string beforeHash;
  std::string afterHash;
  bool removed = false;

  ~Open() {
    if (fd >= 0) ::close(fd);
  }
  void Append(const std::string& bytes, bool sync) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw HistoryError("cannot write " + path + ": " + Reason(n < 0 ? errno : EIO));
      done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) throw HistoryError("cannot write " + path + ": " + Reason(errno));
    if (sync) synced = true;
  }
};

HistoryRecorder::HistoryRecorder(const WriteHistory& history, std::string command)
    : history_(history), command_(std::move(command)) {}

HistoryRecorder::~HistoryRecorder() {
  if (hookedFiles_) platform::WholeFileWriteObserverForHistory() = nullptr;
  *self_ = nullptr;
}

HistoryRecorder::Open* HistoryRecorder::Find(const std::string& target,
                                             HistoryEntry::Kind kind) const {
  for (const auto& o : open_)
    if (o->target == target && o->kind == kind) return o.get();
  return nullptr;
}

HistoryRecorder::Open& HistoryRecorder::OpenEntry(const std::string& target,
                                                  HistoryEntry::Kind kind) {
  if (Open* o = Find(target, kind)) return *o;
  auto o = std::make_unique<Open>();
  o->target = target;
  o->kind = kind;
  auto [path, id] = history_.CreateEntryFile();
  o->path = path;
  o->id = id;
  o->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (o->fd < 0) throw HistoryError("cannot write " + path + ": " + Reason(errno));
  // The directory's own record of the new file, so that a crash does not lose the name.
  if (const int dirFd = ::open(history_.Settings().dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  o->Append(Record("time", std::to_string(Now())) + Record("command", command_) +
                Record("target", target) +
                Record("kind", kind == HistoryEntry::Kind::Card ? "card" : "file"),
            false);
  open_.push_back(std::move(o));
  return *open_.back();
}

void HistoryRecorder::RecordFile(const std::string& path, std::span<const std::uint8_t> data) {
  if (!history_.Enabled()) return;
  const std::string target = Canonical(path);
  const bool fresh = std::none_of(open_.begin(), open_.end(), [&](const auto& o) {
    return o->target == target && o->kind == HistoryEntry::Kind::File;
  });
  Open& o = OpenEntry(target, HistoryEntry::Kind::File);
  if (fresh) {
    std::string before;
    bool existed = true;
    try {
      before = platform::ReadWholeFile(target);
    } catch (const platform::IoError& e) {
      if (platform::FileExists(target)) throw HistoryError(e.what());
      existed = false;
    }
    o.existed = existed;
    o.beforeHash = HashHex(AsBytes(before));
    o.Append(Record("existed", existed ? "1" : "0") + Record("before", before) +
                 Record("before-hash", o.beforeHash),
             false);
  }
  o.afterHash = HashHex(data);
  o.Append(Record("after-hash", o.afterHash), true);
  ++o.writes;
}

void HistoryRecorder::RecordRemoval(const std::string& path) {
  if (!history_.Enabled()) return;
  const std::string target = Canonical(path);
  const bool fresh = std::none_of(open_.begin(), open_.end(), [&](const auto& o) {
    return o->target == target && o->kind == HistoryEntry::Kind::File;
  });
  Open& o = OpenEntry(target, HistoryEntry::Kind::File);
  std::string records;
  if (fresh) {
    std::string before;
    try {
      before = platform::ReadWholeFile(target);
    } catch (const platform::IoError& e) {
      throw HistoryError(e.what());
    }
    o.beforeHash = HashHex(AsBytes(before));
    records =
        Record("existed", "1") + Record("before", before) + Record("before-hash", o.beforeHash);
  }
  o.Append(records + Record("removed", ""), true);
  o.removed = true;
  ++o.writes;
}

void HistoryRecorder::RecordFileBeforeFrames(const std::string& path) {
  if (!history_.Enabled()) return;
  const std::string target = Canonical(path);
  for (const auto& o : open_)
    if (o->target == target) return;
  std::string before;
  try {
    before = platform::ReadWholeFile(target);
  } catch (const platform::IoError& e) {
    throw HistoryError(e.what());
  }
  Open& o = OpenEntry(target, HistoryEntry::Kind::File);
  o.beforeHash = HashHex(AsBytes(before));
  o.Append(Record("existed", "1") + Record("before", before) + Record("before-hash", o.beforeHash),
           true);
}

void HistoryRecorder::WatchCard(const std::string& device, FrameRead read, FrameRead identity) {
  cardDevice_ = device;
  read_ = std::move(read);
  identity_ = std::move(identity);
  const std::string_view prefix = card::kVirtualPrefix;
  // The backing file's canonical path, once: every frame write looks its entry up by it.
  virtualPath_ =
      device.starts_with(prefix) ? Canonical(device.substr(prefix.size())) : std::string();
}

int HistoryRecorder::PreReadFrames(const std::vector<FramePlace>& frames,
                                   const std::function<void()>& frameDone) {
  if (!placeOf_) return PreReadPlaces(frames, frameDone);
  // Each frame at the place its write will go to (a frame the broken-frame list names: its
  // replacement), the place the write's hook records.
  std::vector<FramePlace> places;
  places.reserve(frames.size());
  for (const FramePlace& f : frames) places.push_back(placeOf_(f));
  return PreReadPlaces(places, frameDone);
}

int HistoryRecorder::PreReadPlaces(const std::vector<FramePlace>& frames,
                                   const std::function<void()>& frameDone) {
  if (!history_.Enabled()) return 0;
  preReadAsked_ = true;
  if (!virtualPath_.empty() || !read_) return 0;
  preState_.assign(kFramesOnCard, PreRead::NotRead);
  preRead_.assign(kFramesOnCard, card::Frame{});
  preOrder_.clear();
  unreadable_ = 0;
  ReadingAhead ahead(readAhead_);
  for (const FramePlace& place : frames) {
    const std::size_t i = std::size_t{place.block} * card::kFramesPerBlock + place.frame;
    if (place.block < card::kBlockCount && place.frame < card::kFramesPerBlock &&
        preState_[i] == PreRead::NotRead) {
      const bool read = read_(place.block, place.frame, preRead_[i]);
      preState_[i] = read ? PreRead::Read : PreRead::Unreadable;
      if (!read) ++unreadable_;
      preOrder_.push_back(static_cast<int>(i));
    }
    if (frameDone) frameDone();
  }
  return unreadable_;
}

int HistoryRecorder::PreReadWholeCard(const std::function<void()>& frameDone) {
  std::vector<FramePlace> all;
  all.reserve(kFramesOnCard);
  for (int i = 0; i < kFramesOnCard; ++i)
    all.push_back({static_cast<std::uint8_t>(i / card::kFramesPerBlock),
                   static_cast<std::uint8_t>(i % card::kFramesPerBlock)});
  // Every frame where it lies, as a whole-card write writes them.
  return PreReadPlaces(all, frameDone);
}

void HistoryRecorder::WillWrite(const card::CardImage& image) {
  willWrite_ = std::make_unique<card::CardImage>(image);
}

bool HistoryRecorder::WillWriteFrame(std::size_t i, const card::Frame& data) const {
  return willWrite_ &&
         std::equal(data.begin(), data.end(),
                    willWrite_->begin() + static_cast<std::ptrdiff_t>(i * card::kFrameSize));
}

std::string HistoryRecorder::CardDirectory() {
  // The card's identity: its directory before the write.
  ReadingAhead ahead(readAhead_);
  std::string dir;
  for (std::uint8_t e = 0; e <= card::kEntryCount; ++e) {
    card::Frame f{};
    const PreRead state = preState_.empty() ? PreRead::NotRead : preState_[e];
    bool read = state == PreRead::Read;
    if (read)
      f = preRead_[e];
    else if (state == PreRead::NotRead)
      read = identity_ ? identity_(0, e, f) : read_ && read_(0, e, f);
    if (!read) f = {};  // the undo then takes the card for another one
    dir.append(reinterpret_cast<const char*>(f.data()), f.size());
  }
  return dir;
}

void HistoryRecorder::RecordPreRead() {
  if (!history_.Enabled() || !preReadAsked_) return;
  if (!virtualPath_.empty()) {
    RecordFileBeforeFrames(virtualPath_);
    Open* file = Find(virtualPath_, HistoryEntry::Kind::File);
    if (!willWrite_ || !file) return;
    // What the write will put into each frame of the file, recorded once before it.
    std::string records;
    records.reserve(std::size_t{kFramesOnCard} * 80);
    for (int i = 0; i < kFramesOnCard; ++i) {
      records += PlaceRecord("file-frame", static_cast<std::uint8_t>(i / card::kFramesPerBlock),
                             static_cast<std::uint8_t>(i % card::kFramesPerBlock),
                             FrameHash(card::GetFrame(*willWrite_, i / card::kFramesPerBlock,
                                                      i % card::kFramesPerBlock)));
      file->recorded[static_cast<std::size_t>(i)] = Open::WithNewHash;
    }
    file->Append(records, false);
    return;
  }
  if (preOrder_.empty()) return;
  Open& o = OpenEntry(cardDevice_, HistoryEntry::Kind::Card);
  std::string records = Record("directory", CardDirectory());
  records.reserve(records.size() + preOrder_.size() * (3 + card::kFrameSize + 128 + 16));
  for (const int i : preOrder_) {
    const auto at = static_cast<std::size_t>(i);
    HistoryFrame f;
    f.block = static_cast<std::uint8_t>(i / card::kFramesPerBlock);
    f.frame = static_cast<std::uint8_t>(i % card::kFramesPerBlock);
    f.readable = preState_[at] == PreRead::Read;
    if (f.readable) {
      f.before = preRead_[at];
      f.beforeHash = FrameHash(f.before);
    }
    const bool known = willWrite_ != nullptr;
    f.afterHash = known ? FrameHash(card::GetFrame(*willWrite_, f.block, f.frame)) : kNotWrittenYet;
    records += FrameRecord(f);
    o.recorded[at] = known ? Open::WithNewHash : Open::Yes;
  }
  o.Append(records, true);
}

bool HistoryRecorder::BeforeCardWrite(std::uint8_t block, std::uint8_t frame,
                                      const card::Frame& data, std::string& errText) {
  if (!history_.Enabled()) return true;
  try {
    const std::size_t i = std::size_t{block} * card::kFramesPerBlock + frame;
    if (!virtualPath_.empty()) {
      Open* open = Find(virtualPath_, HistoryEntry::Kind::File);
      if (!open) {
        RecordFileBeforeFrames(virtualPath_);
        open = Find(virtualPath_, HistoryEntry::Kind::File);
      }
      Open& o = open ? *open : OpenEntry(virtualPath_, HistoryEntry::Kind::File);
      if (o.recorded[i] != Open::WithNewHash || !WillWriteFrame(i, data)) {
        o.Append(PlaceRecord("file-frame", block, frame, FrameHash(data)), false);
        o.recorded[i] = Open::Yes;
      }
      ++o.writes;
      return true;
    }
    const bool fresh = std::none_of(open_.begin(), open_.end(), [&](const auto& o) {
      return o->target == cardDevice_ && o->kind == HistoryEntry::Kind::Card;
    });
    if (fresh)
      OpenEntry(cardDevice_, HistoryEntry::Kind::Card)
          .Append(Record("directory", CardDirectory()), false);
    Open& o = OpenEntry(cardDevice_, HistoryEntry::Kind::Card);
    if (o.recorded[i] == Open::WithNewHash && WillWriteFrame(i, data)) {
      ++o.writes;  // its new hash went with the pre-read
      return true;
    }
    const std::string after = FrameHash(data);
    if (o.recorded[i] != Open::No) {
      o.Append(PlaceRecord("frame-after", block, frame, after), !o.synced);
      o.recorded[i] = Open::Yes;  // a later write of what WillWrite said is recorded too
      ++o.writes;
      return true;
    }
    const PreRead state = preState_.empty() ? PreRead::NotRead : preState_[i];
    HistoryFrame f;
    f.block = block;
    f.frame = frame;
    if (state == PreRead::Read) f.before = preRead_[i];
    f.readable = state == PreRead::Read ||
                 (state == PreRead::NotRead && read_ && read_(block, frame, f.before));
    if (!f.readable) {
      if (state == PreRead::NotRead) ++unreadable_;
      if (!allowGaps) {
        errText = "block " + std::to_string(block) + ", frame " + std::to_string(frame) +
                  " could not be read first, so this write could not be undone";
        return false;
      }
      f.before = {};
    } else {
      f.beforeHash = FrameHash(f.before);
    }
    f.afterHash = after;
    o.Append(FrameRecord(f), !o.synced);
    o.recorded[i] = Open::Yes;
    ++o.writes;
    return true;
  } catch (const HistoryError& e) {
    // Once frames went to the card the write is stopped there, and the frames it wrote are in
    // the entry with what they held before.
    const bool begun =
        std::any_of(open_.begin(), open_.end(), [](const auto& o) { return o->writes > 0; });
    errText = begun ? HistoryStoppedText(e.what()) : HistoryFailureText(e.what());
    return false;
  }
}

void HistoryRecorder::HookCard(CardCore& core) {
  // The frames are read where they lie: the places the write's hook is handed.
  WatchCard(
      core.PortDevice,
      [&core](std::uint8_t b, std::uint8_t f, card::Frame& out) {
        const card::FramesWhereTheyLie asTheyLie(core.Accessor());
        return core.ReadBlockWithRetry(b, f, out);
      },
      [&core](std::uint8_t b, std::uint8_t f, card::Frame& out) {
        const card::FramesWhereTheyLie asTheyLie(core.Accessor());
        std::string err;
        core.ReadBlock(b, f, out, err);
        return err.empty();
      });
  card::TMko_M_Ac* accessor = core.CardAccessor();
  if (!accessor) return;
  placeOf_ = [accessor](FramePlace p) {
    const auto [b, f] = accessor->Place(p.block, p.frame);
    return FramePlace{b, f};
  };
  readAhead_ = [accessor, was = accessor->HeaderOncePerBlock](bool on) {
    accessor->HeaderOncePerBlock = on || was;
  };
  // The card may outlive the recorder, and the recorder the card.
  accessor->BeforeWrite = [self = self_](std::uint8_t b, std::uint8_t f, const card::Frame& data,
                                         std::string& err) {
    return *self == nullptr || (*self)->BeforeCardWrite(b, f, data, err);
  };
}

void HistoryRecorder::HookFiles() {
  platform::WholeFileWriteObserverForHistory() = [this](const std::string& target,
                                                        std::span<const std::uint8_t> data) {
    try {
      RecordFile(target, data);
    } catch (const HistoryError& e) {
      throw platform::IoError(HistoryFailureText(e.what()));
    }
  };
  hookedFiles_ = true;
}

void HistoryRecorder::DropFilesLeftAsTheyWere() {
  std::erase_if(open_, [](const std::unique_ptr<Open>& o) {
    // A write that would have left the file as it was cannot tell whether it went ahead.
    if (o->kind != HistoryEntry::Kind::File || o->beforeHash.empty() || o->removed ||
        o->afterHash == o->beforeHash)
      return false;
    try {
      const std::string now = platform::ReadWholeFile(o->target);
      if (!o->existed || HashHex(AsBytes(now)) != o->beforeHash) return false;
    } catch (const platform::IoError&) {
      if (o->existed || platform::FileExists(o->target)) return false;
    }
    ::close(o->fd);
    o->fd = -1;
    (void)::unlink(o->path.c_str());
    return true;
  });
}

void HistoryRecorder::Finish(const std::string& words) {
  if (finished_) return;
  finished_ = true;
  // An entry whose command wrote nothing after all (refused after the pre-read) is dropped.
  std::erase_if(open_, [](const std::unique_ptr<Open>& o) {
    if (o->writes > 0) return false;
    ::close(o->fd);
    o->fd = -1;
    (void)::unlink(o->path.c_str());
    return true;
  });
  for (auto& o : open_) {
    std::string tail = Record("words", words);
    if (o->kind == HistoryEntry::Kind::File && !virtualPath_.empty() && o->target == virtualPath_) {
      try {
        tail += Record("after-hash", HashHex(AsBytes(platform::ReadWholeFile(o->target))));
      } catch (const std::exception&) {
        // No hash after: an undo then takes the file as the write left it.
      }
    }
    tail += Record("done", "");
    try {
      o->Append(tail, true);
    } catch (const HistoryError&) {
      // The entry stays as it was synced: what it replaced is in it.
    }
  }
  if (!open_.empty()) history_.Prune(Now());
}

std::vector<std::uint64_t> HistoryRecorder::Ids() const {
  std::vector<std::uint64_t> ids;
  for (const auto& o : open_) ids.push_back(o->id);
  return ids;
}

std::unique_ptr<HistoryRecorder> RecordCommand(const std::string& command, CardCore* card,
                                               const std::string& settingsPath) {
  const WriteHistory history(ReadHistorySettings(settingsPath));
  if (!history.Enabled()) return nullptr;
  auto recorder = std::make_unique<HistoryRecorder>(history, command);
  recorder->HookFiles();
  if (card) recorder->HookCard(*card);
  return recorder;
}

std::string HistoryFailureText(const std::string& reason) {
  return "The history could not be written (" + reason + "): nothing was written.";
}

std::string HistoryStoppedText(const std::string& reason) {
  return "The history could not be written (" + reason +
         "): the write stopped part way, and mekoru-cli undo can put back what it wrote.";
}

std::string UnreadFramesQuestion(int frames) {
  return std::to_string(frames) +
         " frames of the card could not be read first, so this write cannot be undone in full. "
         "Write anyway?";
}

bool ReadFirstAsking(HistoryRecorder& recorder,
                     const std::vector<HistoryRecorder::FramePlace>* frames,
                     const std::function<void()>& frameDone) {
  const int unread =
      frames ? recorder.PreReadFrames(*frames, frameDone) : recorder.PreReadWholeCard(frameDone);
  if (unread > 0) {
    if (!platform::messages().Confirm(UnreadFramesQuestion(unread))) return false;
    recorder.allowGaps = true;
  }
  try {
    recorder.RecordPreRead();
  } catch (const HistoryError& e) {
    platform::messages().Error(HistoryFailureText(e.what()));
    return false;
  }
  return true;
}

// --- Undo checks ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> FramesChangedSince(const HistoryEntry& entry, const std::string& now) {
  if (now.size() != entry.before.size())
    return {entry.target + " was changed since the write (" + std::to_string(now.size()) +
            " bytes, the write began on " + std::to_string(entry.before.size()) + ")"};
  std::vector<std::string> out;
  int more = 0;
  for (std::size_t at = 0; at < now.size(); at += card::kFrameSize) {
    const std::size_t n = std::min<std::size_t>(card::kFrameSize, now.size() - at);
    if (std::memcmp(now.data() + at, entry.before.data() + at, n) == 0) continue;
    const auto block = static_cast<std::uint8_t>(at / card::kBlockSize);
    const auto frame = static_cast<std::uint8_t>(at % card::kBlockSize / card::kFrameSize);
    const auto written =
        std::find_if(entry.frames.begin(), entry.frames.end(),
                     [&](const HistoryFrame& f) { return f.block == block && f.frame == frame; });
    if (written != entry.frames.end() && n == card::kFrameSize &&
        HashHex(AsBytes(now.substr(at, n))) == written->afterHash)
      continue;
    if (out.size() < 4)
      out.push_back(entry.target + ": block " + std::to_string(block) + ", frame " +
                    std::to_string(frame) +
                    " holds neither what it held before nor what the write put there");
    else
      ++more;
  }
  if (more > 0) out.push_back("and " + std::to_string(more) + " frames more");
  return out;
}

}  // namespace

UndoCheck CheckFileUndo(const HistoryEntry& entry) {
  UndoCheck c;
  std::string now;
  bool there = true;
  try {
    now = platform::ReadWholeFile(entry.target);
  } catch (const platform::IoError& e) {
    if (platform::FileExists(entry.target)) {
      c.differences.push_back(e.what());
      return c;
    }
    there = false;
  }
  const std::string hash = there ? HashHex(AsBytes(now)) : std::string();
  if (there && entry.existed && hash == entry.beforeHash) {
    c.nothingToDo = entry.target + " holds what it held before the write";
    return c;
  }
  if (!there && !entry.existed) {
    c.nothingToDo = entry.target + " is not there, as it was not there before the write";
  } else if (!there) {
    // A write that removed the file left it so; any other left a file there.
    if (!entry.removed) c.differences.push_back(entry.target + " is no longer there");
  } else if (entry.removed) {
    c.differences.push_back(entry.target + " is there again since the write removed it");
  } else if (entry.afterHash.empty()) {
    // The virtual card's backing file, its write cut short: frame by frame, each holds what it
    // held before or what the write put there.
    c.differences = FramesChangedSince(entry, now);
  } else if (hash != entry.afterHash) {
    c.differences.push_back(entry.target + " was changed since the write (its hash is " +
                            hash.substr(0, 12) + ", the write left " +
                            entry.afterHash.substr(0, 12) + ")");
  }
  return c;
}

bool IsTheCardOf(const HistoryEntry& entry, const CardDirectory& directory) {
  if (entry.kind != HistoryEntry::Kind::Card) return false;
  for (std::uint8_t e = 0; e <= card::kEntryCount; ++e) {
    if (directory[e] == entry.directory[e]) continue;
    const auto written =
        std::find_if(entry.frames.begin(), entry.frames.end(),
                     [e](const HistoryFrame& h) { return h.block == 0 && h.frame == e; });
    if (written == entry.frames.end() || FrameHash(directory[e]) != written->afterHash)
      return false;
  }
  return true;
}

std::string ReaderKind(const std::string& device) {
  if (device.starts_with(card::kVirtualPrefix)) return {};
  if (device.starts_with("/")) return "/";
  return device.substr(0, device.find(':'));
}

bool HasEntriesOfTheSameReaderKind(const std::vector<HistoryEntry>& entries,
                                   const std::string& device) {
  const std::string kind = ReaderKind(device);
  return !kind.empty() && std::any_of(entries.begin(), entries.end(), [&](const HistoryEntry& e) {
    return e.kind == HistoryEntry::Kind::Card && e.target != device && ReaderKind(e.target) == kind;
  });
}

std::vector<HistoryEntry> EntriesOfTheCard(const std::vector<HistoryEntry>& entries,
                                           const std::string& device,
                                           const std::optional<CardDirectory>& directory) {
  const std::string kind = ReaderKind(device);
  std::vector<HistoryEntry> out;
  for (const HistoryEntry& e : entries)
    if (e.target == device || (directory && !kind.empty() && ReaderKind(e.target) == kind &&
                               e.damage.empty() && IsTheCardOf(e, *directory)))
      out.push_back(e);
  return out;
}

UndoCheck CheckCardUndo(const HistoryEntry& entry, const HistoryRecorder::FrameRead& read) {
  UndoCheck c;
  // The card's identity: each directory frame holds what it held before, or what the write put
  // there; a directory that matches neither is another card's.
  CardDirectory directory{};
  for (std::uint8_t e = 0; e <= card::kEntryCount; ++e) {
    if (!read(0, e, directory[e])) {
      c.differences.push_back("the directory of the card could not be read (entry " +
                              std::to_string(e) + ")");
      return c;
    }
  }
  if (!IsTheCardOf(entry, directory)) {
    c.differentCard = true;
    return c;
  }
  bool anyChanged = false;
  for (const HistoryFrame& h : entry.frames) {
    if (!h.readable) {
      ++c.gaps;
      continue;
    }
    card::Frame now{};
    const std::string place =
        "block " + std::to_string(h.block) + ", frame " + std::to_string(h.frame);
    if (!read(h.block, h.frame, now)) {
      c.differences.push_back(place + " could not be read");
      continue;
    }
    const std::string hash = FrameHash(now);
    if (hash == h.beforeHash) continue;  // not written yet (a write cut short), or the same
    anyChanged = true;
    if (hash != h.afterHash)
      c.differences.push_back(place +
                              " holds neither what it held before nor what the write put "
                              "there");
    c.restore.push_back(h);
  }
  if (!anyChanged && c.differences.empty())
    c.nothingToDo = "the card holds what it held before the write";
  return c;
}

void UndoFile(const HistoryEntry& entry, HistoryRecorder* recorder) {
  if (!entry.existed) {
    if (recorder) {
      try {
        recorder->RecordRemoval(entry.target);
      } catch (const HistoryError& e) {
        throw platform::IoError(HistoryFailureText(e.what()));
      }
    }
    if (::unlink(entry.target.c_str()) != 0)
      throw platform::IoError::FromErrno(errno, entry.target);
    return;
  }
  platform::WriteFileAtomically(entry.target, std::span<const std::uint8_t>(entry.before));
}

UndoCheck CheckCardUndo(const HistoryEntry& entry, CardCore& core) {
  const card::FramesWhereTheyLie asTheyLie(core.Accessor());
  return CheckCardUndo(entry, [&core](std::uint8_t b, std::uint8_t f, card::Frame& out) {
    return core.ReadBlockWithRetry(b, f, out);
  });
}

bool UndoCard(CardCore& core, const UndoCheck& check, std::string& errText) {
  // Each frame goes back to the place it was read at, where it lies.
  const card::FramesWhereTheyLie asTheyLie(core.Accessor());
  std::vector<HistoryFrame> order = check.restore;
  std::stable_partition(order.begin(), order.end(),
                        [](const HistoryFrame& f) { return f.block == 0; });
  for (const HistoryFrame& f : order) {
    for (;;) {
      core.WriteBlock(f.block, f.frame, f.before, errText);
      if (errText.empty()) break;
      if (core.WriteStopped() || !platform::messages().Retry(errText + ". Retry This Flame ?"))
        return false;
    }
  }
  return true;
}

}  // namespace core
