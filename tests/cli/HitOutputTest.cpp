// The search's standard output (cli::HitOutput) into a real pipe, read by a thread that notes
// when each byte arrived: on a terminal each piece at once; into a pipe gathered until 64 KiB
// wait or the delay since the first waiting byte has passed, never longer; the rest at the end.
#include "cli/HitOutput.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A pipe: the writing end as an unbuffered stream, the reading end drained by a thread.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_ = fds[0];
    write_ = fds[1];
    reader_ = std::thread([this] { Drain(); });
  }
  ~Pipe() {
    CloseWriter();
    reader_.join();
    ::close(read_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  std::ostream& Out() { return out_; }
  void CloseWriter() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }
  // Waits until size bytes have arrived or timeout passed; answers the bytes arrived.
  std::string WaitFor(std::size_t size, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, timeout, [&] { return got_.size() >= size; });
    return got_;
  }
  std::string Got() {
    const std::lock_guard lock(mutex_);
    return got_;
  }
  // When the first byte arrived.
  Clock::time_point FirstArrival() {
    const std::lock_guard lock(mutex_);
    return first_;
  }

 private:
  class Buf : public std::streambuf {
   public:
    explicit Buf(Pipe& pipe) : pipe_(pipe) {}

   protected:
    int_type overflow(int_type c) override {
      if (c == traits_type::eof()) return 0;
      const char ch = traits_type::to_char_type(c);
      return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::streamsize done = 0;
      while (done < n) {
        const ssize_t w = ::write(pipe_.write_, s + done, static_cast<std::size_t>(n - done));
        if (w <= 0) return done;
        done += w;
      }
      return done;
    }

   private:
    Pipe& pipe_;
  };

  void Drain() {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(read_, buffer, sizeof buffer);
      if (got <= 0) return;
      const std::lock_guard lock(mutex_);
      if (got_.empty()) first_ = Clock::now();
      got_.append(buffer, static_cast<std::size_t>(got));
      arrived_.notify_all();
    }
  }

  int read_ = -1;
  int write_ = -1;
  Buf buf_{*this};
  std::ostream out_{&buf_};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string got_;
  Clock::time_point first_;
  std::thread reader_;
};

// Whether nothing more than have has arrived: the writes are synchronous, so what a call wrote
// is in the pipe when it returns, and the reader is given a moment to take it.
bool NothingMoreThan(Pipe& pipe, std::size_t have) {
  return pipe.WaitFor(have + 1, 50ms).size() == have;
}

TEST(HitOutput, OnATerminalEachPieceIsWrittenAtOnce) {
  Pipe pipe;
  cli::HitOutput output(pipe.Out(), true, 1h);
  std::string text = "A\tone.ps\n";
  for (const std::string& expected : {"A\tone.ps\n", "A\tone.ps\nB\ttwo.ps\n"}) {
    output.Add(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(pipe.WaitFor(expected.size(), 10s), expected);
    text = "B\ttwo.ps\n";
  }
}

// The first piece goes out at once, the next ones wait for 64 KiB (the delay being an hour):
// the piece that makes 64 KiB writes them all; the rest is written at the end.
TEST(HitOutput, IntoAPipePiecesWaitForAFullBatch) {
  Pipe pipe;
  std::size_t total = 0;
  {
    cli::HitOutput output(pipe.Out(), false, 1h);
    std::string first = "FIRST\tone.ps\n";
    total = first.size();
    output.Add(first);
    EXPECT_EQ(pipe.WaitFor(total, 10s).size(), total);
    const std::string line(1000, 'x');
    while (total - 13 + line.size() < cli::kGatherBytes) {
      std::string text = line;
      output.Add(text);
      total += line.size();
    }
    EXPECT_TRUE(NothingMoreThan(pipe, 13)) << "held back until 64 KiB wait";
    std::string text = line;
    output.Add(text);
    total += line.size();
    EXPECT_EQ(pipe.WaitFor(total, 10s).size(), total) << "a full batch is written at once";
    std::string last = "LAST\n";
    output.Add(last);
    EXPECT_TRUE(NothingMoreThan(pipe, total));
    total += 5;
  }
  // The end writes what waits.
  EXPECT_EQ(pipe.WaitFor(total, 10s).size(), total);
  EXPECT_TRUE(pipe.Got().ends_with("xLAST\n"));
}

// A piece waits no longer than the delay, however long no other piece comes: it arrives while
// the writer does nothing, not before the delay and well before the writer's next call.
TEST(HitOutput, IntoAPipeNothingWaitsLongerThanTheDelay) {
  Pipe pipe;
  cli::HitOutput output(pipe.Out(), false, 20ms);
  std::string first = "FIRST\n";
  output.Add(first);
  ASSERT_EQ(pipe.WaitFor(6, 10s), "FIRST\n");
  for (int piece = 0; piece < 3; ++piece) {
    SCOPED_TRACE(piece);
    const std::size_t before = pipe.Got().size();
    std::string text = "hit " + std::to_string(piece) + "\n";
    const auto handed = Clock::now();
    output.Add(text);
    const std::string got = pipe.WaitFor(before + 6, 5s);
    const auto arrived = Clock::now();
    ASSERT_EQ(got.size(), before + 6) << "still held after 5 s";
    EXPECT_GE(arrived - handed, 20ms) << "written before its delay was up";
  }
}

}  // namespace
