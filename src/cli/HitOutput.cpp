#include "cli/HitOutput.h"

#include <system_error>
#include <utility>

namespace cli {

HitOutput::HitOutput(std::ostream& out, bool terminal, std::chrono::milliseconds delay,
                     std::size_t bytes)
    : out_(out), delay_(delay), bytes_(bytes), gather_(!terminal) {
  if (!gather_) return;
  waiting_.reserve(bytes_);
  try {
    watch_ = std::thread([this] { Watch(); });
  } catch (const std::system_error&) {
    // Without a watch nothing may wait: each piece is written as on a terminal.
    gather_ = false;
  }
}

HitOutput::~HitOutput() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  added_.notify_one();
  if (watch_.joinable()) watch_.join();
  Flush();
}

void HitOutput::Add(std::string& text) {
  if (text.empty()) return;
  const std::unique_lock lock(mutex_);
  if (!gather_ || !wroteAny_) {
    wroteAny_ = true;
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
    text.clear();
    return;
  }
  const bool first = waiting_.empty();
  if (first) since_ = std::chrono::steady_clock::now();
  waiting_ += text;
  text.clear();
  if (waiting_.size() >= bytes_) {
    WriteWaiting();
    return;
  }
  // The watch sleeps until there is something to wait for.
  if (first) added_.notify_one();
}

void HitOutput::Flush() {
  const std::lock_guard lock(mutex_);
  WriteWaiting();
}

void HitOutput::WriteWaiting() {
  if (waiting_.empty()) return;
  out_.write(waiting_.data(), static_cast<std::streamsize>(waiting_.size()));
  out_.flush();
  waiting_.clear();
}

void HitOutput::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (waiting_.empty()) {
      added_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      continue;
    }
    // Written when their time has come, unless a full batch or the end wrote them before.
    const auto due = since_ + delay_;
    if (std::chrono::steady_clock::now() >= due) {
      WriteWaiting();
      continue;
    }
    added_.wait_until(lock, due);
  }
}

}  // namespace cli
