#pragma once
// What the search benchmarks share: the tree of generated card images they search, runs of a
// program as a child process with its wall time, processor time and peak memory, dropping the
// page cache, and the median and spread of repeated figures.
//
// The figures compared are processor time (user and system, of the whole process with all its
// threads): a side that reads on more threads is not favoured, and on a shared machine a ratio
// of processor times taken side by side in one round holds far better than one of wall times.
// Wall time is printed beside. Memory is in decimal MB: the kernel's peak resident size (in
// kB of 1024 bytes, as /usr/bin/time -v prints it) times 1024 / 1e6.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/CardBuilder.h"

namespace bench {

namespace fs = std::filesystem;

inline constexpr int kFilesPerDirectory = 100;
// Trees above kMaxDistinct files hold kDistinctCards distinct files, the others being hard
// links to them: a round needs no 13 GB of disk.
inline constexpr int kMaxDistinct = 10000;
inline constexpr int kDistinctCards = 100;
inline int DistinctFiles(int files) { return files > kMaxDistinct ? kDistinctCards : files; }

// A full card: six saves over the 15 blocks, one of them with its continuation below its first
// block, so "*" finds 14 rows in each file.
inline testsupport::CardBuilder FullCard(int n) {
  testsupport::CardBuilder b;
  const std::string tag = " " + std::to_string(n);
  b.AddSave({.entries = {1}, .title = "ONE BLOCK" + tag});
  b.AddSave({.entries = {2, 3}, .title = "\x83\x8a\x83\x62\x83\x61" + tag});
  b.AddSave({.entries = {4, 5, 6}, .title = "THREE BLOCKS" + tag, .iconFrames = 3});
  b.AddSave({.entries = {9, 7}, .title = "LINK BELOW" + tag});
  b.AddSave({.entries = {8}, .title = "\x82\xa0\x82\xa2\x82\xa4" + tag});
  b.AddSave({.entries = {10, 11, 12, 13, 14, 15}, .title = "SIX BLOCKS" + tag, .iconFrames = 2});
  return b;
}
inline constexpr int kRowsPerFile = 14;

// The path of file i of a tree below root.
inline std::string TreePath(const std::string& root, int i) {
  return root + "/d" + std::to_string(i / kFilesPerDirectory) + "/card" + std::to_string(i) + ".ps";
}
inline std::vector<std::string> TreePaths(const std::string& root, int files) {
  std::vector<std::string> paths;
  paths.reserve(static_cast<std::size_t>(files));
  for (int i = 0; i < files; ++i) paths.push_back(TreePath(root, i));
  return paths;
}

// Writes files card images (card<i>.ps) into directories of kFilesPerDirectory below root: each
// a card of its own with its number in its titles, or above kMaxDistinct files, hard links to
// the first kDistinctCards (file i to file i % kDistinctCards).
inline void MakeTree(const std::string& root, int files) {
  const int distinct = DistinctFiles(files);
  for (int i = 0; i < files; ++i) {
    fs::create_directories(root + "/d" + std::to_string(i / kFilesPerDirectory));
    if (i < distinct)
      FullCard(i).WriteRaw(TreePath(root, i));
    else
      fs::create_hard_link(TreePath(root, i % distinct), TreePath(root, i));
  }
}

// Reads every file once, whole, as a plain program would; answers a sum of the bytes so that
// nothing is left out.
inline std::uint64_t ReadAll(const std::vector<std::string>& paths) {
  static std::vector<unsigned char> buffer(131072);
  std::uint64_t sum = 0;
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    ::close(fd);
    sum += buffer[done / 2] + done;
  }
  return sum;
}

// The warm-up read of a round: the distinct files of the tree, read once, so that every side of
// the round finds them in the page cache as the others do.
inline void WarmUp(const std::string& root, int files) {
  ReadAll(TreePaths(root, DistinctFiles(files)));
}

// The page cache can be dropped: the program runs as root on a system that lets it.
inline bool CanDropCaches() {
  return ::geteuid() == 0 && ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

// Writes back and then drops the page cache, so that the next read comes from the disk.
inline void DropCaches() {
  ::sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

inline double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// The process's own CPU time so far (every thread, user and system).
inline double SelfCpu() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// A peak resident size as the kernel gives it (kB of 1024 bytes) in decimal MB.
inline double DecimalMb(long kb) { return static_cast<double>(kb) * 1024.0 / 1e6; }

// One run of a child program: wall time from its start to its exit, processor time (user and
// system) and peak resident memory, the time its first output byte arrived (-1 without output)
// and the time it first read a card image file of a watched directory (-1 when none was
// watched or read), the lines it wrote (the first three and the last kept, each up to 200
// bytes), its exit status.
struct ChildRun {
  double wall = 0, user = 0, system = 0, peakMb = 0, firstOutput = -1, firstRead = -1;
  std::size_t lines = 0;
  std::string firstLines;  // the first few lines, for a look
  std::string lastLine;
  int status = -1;
  double Cpu() const { return user + system; }
};

// Runs argv with its standard output read here (and its standard error left as it is). With
// watchDir, the first read of a file in that directory is timed (inotify's IN_ACCESS, taken as
// it arrives beside the output).
inline ChildRun RunChild(const std::vector<std::string>& argv, const std::string& watchDir = {}) {
  int watch = -1;
  if (!watchDir.empty()) {
    watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, watchDir.c_str(), IN_ACCESS) < 0) {
      std::perror("inotify");
      std::exit(1);
    }
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    std::perror(args[0]);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  ChildRun run;
  std::vector<char> buffer(1 << 16);
  std::string current;
  const auto now = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // Closed at the end only: closing an inotify instance waits for the kernel's grace period,
  // milliseconds that would be counted.
  bool watching = watch >= 0;
  for (;;) {
    if (watching) {
      // Until the first line the two are looked at without sleeping: waking up takes a busy
      // machine milliseconds, which the figure would count.
      pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {watch, POLLIN, 0}};
      if (::poll(fds, 2, 0) <= 0) continue;
      if ((fds[1].revents & POLLIN) != 0) {
        alignas(inotify_event) char events[4096];
        const ssize_t got = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const auto* e = reinterpret_cast<const inotify_event*>(events + at);
          // The directory's own reads (its listing) carry no name.
          if (run.firstRead < 0 && e->len > 0) run.firstRead = now();
          at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) == 0) continue;
      watching = false;
    }
    const ssize_t got = ::read(pipeFds[0], buffer.data(), buffer.size());
    if (got <= 0) break;
    if (run.firstOutput < 0)
      run.firstOutput =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[static_cast<std::size_t>(i)];
      if (c == '\n') {
        if (run.lines < 3) run.firstLines += current + "\n";
        run.lastLine = current;
        current.clear();
        ++run.lines;
      } else if (current.size() < 200) {
        current += c;
      }
    }
  }
  ::close(pipeFds[0]);
  if (watch >= 0) ::close(watch);
  rusage u{};
  int status = 0;
  ::wait4(pid, &status, 0, &u);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.user = Seconds(u.ru_utime);
  run.system = Seconds(u.ru_stime);
  run.peakMb = DecimalMb(u.ru_maxrss);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The median of repeated figures with their smallest and largest (the lowest and highest round).
struct Spread {
  double median = 0, low = 0, high = 0;
};
inline Spread SpreadOf(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// "1.23 (1.20-1.31)": median (lowest-highest), with the given printf format for each figure.
inline std::string Format(const Spread& s, const char* format = "%.2f") {
  char a[64], b[64], c[64];
  std::snprintf(a, sizeof a, format, s.median);
  std::snprintf(b, sizeof b, format, s.low);
  std::snprintf(c, sizeof c, format, s.high);
  return std::string(a) + " (" + b + "-" + c + ")";
}

// The rounds of a benchmark: at least 7, each taking every side in turn (in the other order
// every second round, so that no side always comes first).
inline constexpr int kMinRounds = 7;
inline std::vector<std::size_t> RoundOrder(int round, std::size_t sides) {
  std::vector<std::size_t> order(sides);
  for (std::size_t i = 0; i < sides; ++i) order[i] = round % 2 == 0 ? i : sides - 1 - i;
  return order;
}

// "goal met" or "goal NOT met".
inline const char* Verdict(bool met) { return met ? "goal met" : "goal NOT met"; }

// The value of option name (as "--name N") among the arguments, or fallback.
inline int IntOption(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
  return fallback;
}
inline const char* StringOption(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}
inline bool Flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace bench
