#pragma once
// What the search benchmarks share: the tree of generated card images they search, runs of a
// program as a child process with its wall time, CPU time and peak memory, dropping the page
// cache, and the median and spread of repeated figures.
#include <fcntl.h>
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

// Writes files card images (card<i>.ps, each with its number in its titles) into directories
// of kFilesPerDirectory below root.
inline void MakeTree(const std::string& root, int files) {
  for (int i = 0; i < files; ++i) {
    const std::string dir = root + "/d" + std::to_string(i / kFilesPerDirectory);
    fs::create_directories(dir);
    FullCard(i).WriteRaw(dir + "/card" + std::to_string(i) + ".ps");
  }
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

// The process's peak resident memory so far, in MB.
inline double SelfPeakMb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// One run of a child program: wall time from its start to its exit, CPU time (user and system)
// and peak resident memory, the time its first output byte arrived (-1 without output), the
// lines it wrote (the first three and the last kept, each up to 200 bytes), its exit status.
struct ChildRun {
  double wall = 0, user = 0, system = 0, peakMb = 0, firstOutput = -1;
  std::size_t lines = 0;
  std::string firstLines;  // the first few lines, for a look
  std::string lastLine;
  int status = -1;
  double Cpu() const { return user + system; }
};

// Runs argv with its standard output read here (and its standard error left as it is).
inline ChildRun RunChild(const std::vector<std::string>& argv) {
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
  for (;;) {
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
  rusage u{};
  int status = 0;
  ::wait4(pid, &status, 0, &u);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.user = Seconds(u.ru_utime);
  run.system = Seconds(u.ru_stime);
  run.peakMb = static_cast<double>(u.ru_maxrss) / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The median of repeated figures with their smallest and largest.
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

// "1.23 (1.20-1.31)" with the given printf format for each figure.
inline std::string Format(const Spread& s, const char* format = "%.2f") {
  char a[64], b[64], c[64];
  std::snprintf(a, sizeof a, format, s.median);
  std::snprintf(b, sizeof b, format, s.low);
  std::snprintf(c, sizeof c, format, s.high);
  return std::string(a) + " (" + b + "-" + c + ")";
}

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
