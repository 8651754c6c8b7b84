// Start-up: whole processes of the program, from fork/exec to its exit after its first shown
// window, against the bare Qt window program (bare_window, built the same way) doing the same.
//
// Both run offscreen (QT_QPA_PLATFORM=offscreen), alternately, N times each after a few warm-up
// runs; the figure is the ratio of the median wall times (goal: at most 1.5), with the CPU time
// (user + system) of the children beside it.
//
// How the program quits: with MEKORU_SMOKE_TEST=start it closes its window through the ordinary
// close sequence (answering its boxes Yes, writing its settings file) once the window has been
// painted, and writes "window shown" to standard error; bare_window closes after its first paint
// too. A program that does not know that value takes it for the ordinary smoke run (open the
// help contents, close at the first turn of the event loop, before any paint): the benchmark
// sees the missing "window shown", says so, and compares against bare_window --at-loop-start.
//
// Nothing outside a temporary directory is touched: the program is run as a copy (with its help
// file) from there, so its settings file Mekoru.ini is read and written beside the copy; HOME,
// XDG_CONFIG_HOME and XDG_RUNTIME_DIR point inside it as well.
//
//   startup_bench [-n RUNS] [--program PATH] [--bare PATH]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "startup_bench: %s\n", text.c_str());
  std::exit(1);
}

// A temporary directory holding the program's copy, its settings and the children's output;
// removed with everything in it at the end.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "mekoru-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp: " + std::string(std::strerror(errno)));
    root_ = pattern;
    for (const char* sub : {"bin", "home", "config", "runtime"}) fs::create_directory(root_ / sub);
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& Root() const { return root_; }
  fs::path Bin() const { return root_ / "bin"; }

 private:
  fs::path root_;
};

struct Run {
  double wallMs = 0;
  double cpuMs = 0;    // user + system of the child
  std::string output;  // its standard output and error
};

// The environment of every child: ours, with the display, the settings locations and the
// smoke setting replaced.
std::vector<std::string> ChildEnvironment(const Sandbox& box, const std::string& smoke) {
  const std::vector<std::pair<std::string, std::string>> set = {
      {"QT_QPA_PLATFORM", "offscreen"},
      {"HOME", (box.Root() / "home").string()},
      {"XDG_CONFIG_HOME", (box.Root() / "config").string()},
      {"XDG_RUNTIME_DIR", (box.Root() / "runtime").string()},
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool replaced =
        name == "MEKORU_SMOKE_TEST" ||
        std::any_of(set.begin(), set.end(), [name](const auto& kv) { return kv.first == name; });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  if (!smoke.empty()) env.push_back("MEKORU_SMOKE_TEST=" + smoke);
  return env;
}

// Starts argv in the sandbox with env, waits for its end (at most 30 s) and measures it.
Run Spawn(const Sandbox& box, const std::vector<std::string>& argv,
          const std::vector<std::string>& env) {
  const fs::path log = box.Root() / "output.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, box.Root().c_str());

  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) Fail("cannot start " + argv[0] + ": " + std::strerror(rc));

  // A descriptor that becomes readable when the child ends (glibc 2.36's <sys/pidfd.h> cannot be
  // used from C++), so a hung child is noticed without polling.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 30000) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      Fail(argv[0] + " did not end within 30 s");
    }
    ::close(pidfd);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) Fail("wait4: " + std::string(std::strerror(errno)));
  const auto t1 = std::chrono::steady_clock::now();

  Run run;
  run.wallMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const auto ms = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) * 1e3 + static_cast<double>(tv.tv_usec) / 1e3;
  };
  run.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  std::ifstream in(log);
  std::ostringstream text;
  text << in.rdbuf();
  run.output = text.str();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Fail(argv[0] + " did not exit cleanly (status " + std::to_string(status) + "); its output:\n" +
         run.output);
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
  std::vector<double> wall, cpu;
  void Add(const Run& r) {
    wall.push_back(r.wallMs);
    cpu.push_back(r.cpuMs);
  }
};

void PrintSeries(const char* name, const Series& s) {
  std::printf("  %-14s wall median %7.2f ms (min %7.2f, max %7.2f), CPU median %7.2f ms\n", name,
              Median(s.wall), *std::min_element(s.wall.begin(), s.wall.end()),
              *std::max_element(s.wall.begin(), s.wall.end()), Median(s.cpu));
}

constexpr std::string_view kShownMark = "window shown";

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  std::string program = MEKORU_PROGRAM;
  std::string bare = MEKORU_BARE_WINDOW;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-n" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (a == "--program" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--bare" && i + 1 < argc) {
      bare = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [-n RUNS] [--program PATH] [--bare PATH]\n", argv[0]);
      return 2;
    }
  }
  if (runs < 1) Fail("the number of runs must be at least 1");

  const Sandbox box;
  const fs::path programCopy = box.Bin() / "mekoru";
  const fs::path help = fs::path(program).parent_path() / "Mekoru.hlp";
  try {
    fs::copy_file(program, programCopy);
    if (fs::exists(help)) fs::copy_file(help, box.Bin() / "Mekoru.hlp");
  } catch (const fs::filesystem_error& e) {
    Fail(e.what());
  }

  const std::vector<std::string> programArgs = {programCopy.string()};
  const auto programEnv = ChildEnvironment(box, "start");
  const auto bareEnv = ChildEnvironment(box, "");

  // Warm-up: the first run also creates the settings file; later runs read it, as a user's do.
  bool painted = true;
  for (int i = 0; i < 3; ++i) {
    const Run r = Spawn(box, programArgs, programEnv);
    painted = painted && r.output.find(kShownMark) != std::string::npos;
  }
  if (!fs::exists(box.Bin() / "Mekoru.ini"))
    Fail("the program wrote no Mekoru.ini beside its copy");
  std::vector<std::string> bareArgs = {bare};
  if (!painted) bareArgs.push_back("--at-loop-start");
  for (int i = 0; i < 3; ++i) Spawn(box, bareArgs, bareEnv);

  Series prog, base;
  for (int i = 0; i < runs; ++i) {
    const Run p = Spawn(box, programArgs, programEnv);
    if (painted && p.output.find(kShownMark) == std::string::npos)
      Fail("a run of the program ended without \"window shown\"; its output:\n" + p.output);
    prog.Add(p);
    base.Add(Spawn(box, bareArgs, bareEnv));
  }

  std::printf(
      "Start-up: process start to the first shown window and exit, offscreen, %d runs each\n",
      runs);
  if (painted) {
    std::printf(
        "  program: MEKORU_SMOKE_TEST=start, closed through its close sequence after its first paint\n");
    std::printf("  bare:    bare_window, closed after its first paint\n");
  } else {
    std::printf(
        "  program: it does not know MEKORU_SMOKE_TEST=start; measured its smoke run instead\n"
        "           (help contents opened, close sequence at the first event loop turn, no paint)\n");
    std::printf(
        "  bare:    bare_window --at-loop-start (closed at the first event loop turn, no paint)\n");
  }
  PrintSeries("program", prog);
  PrintSeries("bare window", base);
  const double ratio = Median(prog.wall) / Median(base.wall);
  std::printf("  start-up ratio program / bare window: %.2f (goal <= 1.5)%s; CPU time ratio %.2f\n",
              ratio, ratio <= 1.5 ? "" : "  OVER GOAL", Median(prog.cpu) / Median(base.cpu));
  return 0;
}
