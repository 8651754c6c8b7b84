#include "core/SaveSearch.h"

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
#include "platform/DirectoryWalk.h"

namespace core {

namespace {

// A target list held whole, handed out in order.
class ListSource final : public platform::EntrySource {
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
  ReadAhead(platform::EntrySource& source, std::string dir, unsigned readers, card::OpenFor openFor)
      : source_(source), dir_(std::move(dir)), openFor_(openFor) {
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
                      ? card::ReadImageFile(item.entry, std::move(spare), openFor_)
                      : card::ReadImageFile(platform::EntryPath(dir_, item.entry), std::move(spare),
                                            openFor_);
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

  platform::EntrySource& source_;
  const std::string dir_;
  const card::OpenFor openFor_;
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
  return platform::MatchWildcardBytes(platform::UpToNul(text), platform::UpToNul(pattern), false);
}

std::string SearchPattern(std::string_view searchString) {
  std::string pattern = "*";
  pattern += searchString;
  pattern += '*';
  return pattern;
}

std::size_t SearchFiles(const std::vector<std::string>& entries, const std::string& dir,
                        std::string_view searchString, const SearchHooks& hooks,
                        unsigned readAheadThreads) {
  ListSource source(entries);
  return SearchFiles(source, dir, searchString, hooks, readAheadThreads);
}

std::size_t SearchFiles(platform::EntrySource& entries, const std::string& dir,
                        std::string_view searchString, const SearchHooks& hooks,
                        unsigned readAheadThreads) {
  const auto processEvents = [&hooks] {
    if (hooks.processEvents) hooks.processEvents();
  };
  const std::string pattern = SearchPattern(searchString);
  // MatchWildcard's pattern, cut at its first NUL once for every title.
  const std::string_view patternBytes = platform::UpToNul(pattern);
  std::size_t hits = 0;
  // The temporary accessor of this search; the unique_ptr frees it on every way out, an
  // exception from the loader included.
  const auto accessor = std::make_unique<card::TMko_F_Ac>(nullptr, true);
  ReadAhead reads(entries, dir, readAheadThreads, hooks.openFor);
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
        const std::string_view bytes = platform::UpToNul(title);
        if (!title.empty() &&
            (hooks.match ? hooks.match(bytes)
                         : platform::MatchWildcardBytes(bytes, patternBytes, false))) {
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

}  // namespace core
