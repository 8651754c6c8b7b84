#pragma once
// Standard output of mekoru-cli search. On a terminal each file's lines are written and flushed
// as soon as the file has been judged. Into a pipe or a file, where every write wakes the reader
// and costs the kernel more than the lines cost the search, they are gathered and written
// together: once kGatherBytes are waiting, once kGatherDelay has passed since the first of them
// was handed over (a thread of its own watches the time, so a line is never held longer however
// long the next file takes), and at the end. The first piece is written at once all the same,
// so that the first hit shows as soon as its file has been judged.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

namespace cli {

inline constexpr std::size_t kGatherBytes = std::size_t{64} * 1024;
inline constexpr std::chrono::milliseconds kGatherDelay{20};

class HitOutput {
 public:
  // terminal: write each piece at once. delay and bytes: when gathered pieces are written.
  HitOutput(std::ostream& out, bool terminal, std::chrono::milliseconds delay = kGatherDelay,
            std::size_t bytes = kGatherBytes);
  // Writes what is still waiting.
  ~HitOutput();
  HitOutput(const HitOutput&) = delete;
  HitOutput& operator=(const HitOutput&) = delete;

  // Hands over text (one file's lines, whole): written and flushed now on a terminal, else
  // gathered. text is left empty, its storage kept for the next file's lines.
  void Add(std::string& text);
  // Writes and flushes everything waiting, now.
  void Flush();

 private:
  void WriteWaiting();  // with mutex_ held
  void Watch();

  std::ostream& out_;
  const std::chrono::milliseconds delay_;
  const std::size_t bytes_;
  bool gather_;
  bool wroteAny_ = false;
  std::mutex mutex_;
  std::condition_variable added_;
  std::string waiting_;
  // When the first of the waiting bytes was handed over.
  std::chrono::steady_clock::time_point since_;
  bool stop_ = false;
  // The watch over the waiting bytes' age; none on a terminal.
  std::thread watch_;
};

}  // namespace cli
