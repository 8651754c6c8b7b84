// Reading a whole card (1024 frames) through TMko_M_Ac::ReadBlockFrame, and the same port
// accesses written out as a bare loop.
//
// The card's answers come from a pattern port: the answers the virtual card gave to one
// whole-card read, taken once before measuring and then handed out in turn, with writes
// ignored. No card is simulated while measuring, so the time and the instructions are the
// link's own (and the bare loop's), not the virtual card's.
//
// Prints, for each link setting measured:
//   - port accesses per frame as counted by the virtual card, beside the figure the loop counts
//     demand: each ReadBlockFrame is two read transfers (header check and frame) of
//     2 * A (two acknowledge windows) + 5 * S (select 2S, release 3S) + 140 * (2P + 48)
//     (140 bytes, each P settling rounds of two reads and 8 bits of six accesses);
//   - host time per port access for the accessor, and for a bare loop issuing exactly the same
//     accesses to the pattern port (with the same spins, and without them), and the ratio of
//     the two (goal: at most 1.2 against the bare loop with spins);
//   - instructions per port access of each, from the processor's instruction counter
//     (perf_event_open) when the machine lets a program read it. bench/run-all also counts
//     them under callgrind, which works on any machine, with link_bench --count (below).
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "card/TMko_M_Ac.h"
#include "device/LinkSettings.h"
#include "device/ports/PortIO.h"
#include "device/virtual/CardImageFile.h"
#include "device/virtual/VirtualCard.h"
#include "layout/CardLayout.h"
#include "platform/BinaryFile.h"

#ifdef MEKORU_HAVE_BENCHMARK
#include <benchmark/benchmark.h>
#endif
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>  // its requests do nothing outside callgrind
#define MEKORU_CALLGRIND 1
#endif

namespace {

// --- The card ------------------------------------------------------------------------------

// A formatted card whose every other byte follows a pattern, written to a temporary file.
class ImageFile {
 public:
  ImageFile() {
    char name[] = "/tmp/mekoru-link-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) {
      std::perror("mkstemp");
      std::exit(1);
    }
    ::close(fd);
    path_ = name;
    std::vector<std::uint8_t> image(card::kCardSize);
    for (std::size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    image[0] = 'M';
    image[1] = 'C';
    try {
      platform::WriteFileAtomically(path_, image);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot write %s\n", e.what());
      std::exit(1);
    }
    image_ = std::move(image);
  }
  ~ImageFile() { ::unlink(path_.c_str()); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& Path() const { return path_; }
  const std::vector<std::uint8_t>& Image() const { return image_; }

 private:
  std::string path_;
  std::vector<std::uint8_t> image_;
};

ImageFile& Card() {
  static ImageFile file;
  return file;
}

std::unique_ptr<vcard::VirtualCard> OpenCard(const card::TLinkSettings& s) {
  auto vc = std::make_unique<vcard::VirtualCard>(
      vcard::Wiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit});
  std::string reason;
  if (!vc->Open(Card().Path(), reason)) {
    std::fprintf(stderr, "cannot open the virtual card: %s\n", reason.c_str());
    std::exit(1);
  }
  return vc;
}

// --- The pattern port ------------------------------------------------------------------------

// Passes every access on to the virtual card and keeps the answers to reads, in order.
class Recorder final : public platform::PortIO {
 public:
  explicit Recorder(std::unique_ptr<vcard::VirtualCard> card) : card_(std::move(card)) {}
  std::uint16_t In16(std::uint16_t port) override {
    const std::uint16_t v = card_->In16(port);
    reads.push_back(v);
    return v;
  }
  void Out16(std::uint16_t port, std::uint16_t value) override { card_->Out16(port, value); }

  std::vector<std::uint16_t> reads;

 private:
  std::unique_ptr<vcard::VirtualCard> card_;
};

// Answers reads from a fixed list, in turn (from its start again after the last), and ignores
// writes; counts the accesses.
class PatternPort final : public platform::PortIO {
 public:
  explicit PatternPort(const std::vector<std::uint16_t>& reads) : reads_(reads) {}
  std::uint16_t In16(std::uint16_t) override {
    ++accesses;
    const std::uint16_t v = reads_[next_];
    if (++next_ == reads_.size()) next_ = 0;
    return v;
  }
  void Out16(std::uint16_t, std::uint16_t) override { ++accesses; }
  // The next read answers the list's first value again.
  void Rewind() { next_ = 0; }

  std::uint64_t accesses = 0;

 private:
  const std::vector<std::uint16_t>& reads_;
  std::size_t next_ = 0;
};

// --- The settings measured -------------------------------------------------------------------

struct Setting {
  const char* name;
  card::TLinkSettings link;
  // Loop counts worked out by hand from the delay formulas.
  unsigned S, P, B, A;
};

const Setting kSettings[] = {
    {"DOS/V wait_c=1", card::TLinkSettings{}, 5, 17, 32, 1278},
    {"PC-98 wait_c=1", card::TLinkSettings{0x379, 0x378, 7, 6, 1, false, false, false, true}, 5, 2,
     12, 266},
};

constexpr unsigned kBytesPerRead = 140;

std::uint64_t ExpectedAccessesPerFrame(const Setting& s) {
  const std::uint64_t transfer = 2ull * s.A + 5ull * s.S + kBytesPerRead * (2ull * s.P + 48);
  return 2 * transfer;  // header check + frame
}

// --- The accessor ----------------------------------------------------------------------------

bool SameAsCard(const card::Frame& data, int block, int frame) {
  return std::equal(data.begin(), data.end(),
                    Card().Image().data() + card::FrameOffset(block, frame));
}

// Reads the whole card; answers false if a frame failed or differs from the image.
bool ReadWholeCard(card::TMko_M_Ac& ac, card::Frame& data) {
  bool ok = true;
  for (int b = 0; b < card::kBlockCount; ++b) {
    for (int f = 0; f < card::kFramesPerBlock; ++f) {
      std::string err;
      ac.ReadBlockFrame(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(f), data, err);
      ok = ok && err.empty() && SameAsCard(data, b, f);
    }
  }
  return ok;
}

// The card's answers to one whole-card read by the accessor with setting s.
std::vector<std::uint16_t> RecordAnswers(const Setting& s) {
  auto recorder = std::make_unique<Recorder>(OpenCard(s.link));
  Recorder* rec = recorder.get();
  card::TMko_M_Ac ac{nullptr, false};
  ac.SetPort(std::move(recorder));
  ac.ApplyLinkSettings(s.link);
  rec->reads.clear();
  card::Frame data{};
  if (!ReadWholeCard(ac, data)) {
    std::fprintf(stderr, "%s: the virtual card was not read back correctly\n", s.name);
    std::exit(1);
  }
  return std::move(rec->reads);
}

// The accessor over the virtual card: only for counting its accesses.
struct VirtualCardRun {
  explicit VirtualCardRun(const Setting& s) {
    auto vc = OpenCard(s.link);
    card = vc.get();
    ac.SetPort(std::move(vc));
    ac.ApplyLinkSettings(s.link);
  }
  bool ReadCard() { return ReadWholeCard(ac, data); }
  card::TMko_M_Ac ac{nullptr, false};
  vcard::VirtualCard* card = nullptr;
  card::Frame data{};
};

// The accessor over the pattern port.
struct AccessorRun {
  AccessorRun(const Setting& s, const std::vector<std::uint16_t>& answers) {
    auto p = std::make_unique<PatternPort>(answers);
    port = p.get();
    ac.SetPort(std::move(p));
    ac.ApplyLinkSettings(s.link);
  }
  bool ReadCard() {
    port->Rewind();
    return ReadWholeCard(ac, data);
  }
  PatternPort& Port() { return *port; }
  card::TMko_M_Ac ac{nullptr, false};
  PatternPort* port = nullptr;
  card::Frame data{};
};

// --- The bare loop ---------------------------------------------------------------------------

// The same port accesses as the accessor's read transfers, written straight out.
template <bool kSpin>
class BareLoop {
 public:
  BareLoop(const Setting& s, const std::vector<std::uint16_t>& answers)
      : owned_(std::make_unique<PatternPort>(answers)),
        port_(*owned_),
        data_(s.link.data_io),
        status_(s.link.state_io),
        S_(s.S),
        P_(s.P),
        B_(s.B),
        A_(s.A) {}

  bool ReadCard() {
    owned_->Rewind();
    bool ok = true;
    for (unsigned address = 0; address < 1024; ++address) {
      Transfer(0, 0);
      ok = ok && frame_[0] == 'M' && frame_[1] == 'C';
      Transfer(static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF));
      ok = ok && std::equal(frame_.begin(), frame_.end(),
                            Card().Image().data() + address * card::kFrameSize);
    }
    return ok;
  }
  PatternPort& Port() { return *owned_; }

 private:
  void Spin() {
    if constexpr (kSpin)
      for (unsigned n = B_; n != 0; --n) __asm__ __volatile__("" : "+r"(n));
  }
  void Window() {
    for (unsigned i = 0; i < A_; ++i) port_.In16(status_);
  }
  std::uint8_t Byte(std::uint8_t v) {
    for (unsigned i = 0; i < P_; ++i) {
      port_.In16(data_);
      port_.In16(status_);
    }
    std::uint8_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
      const auto b = static_cast<std::uint16_t>(((v >> i) & 1) * 0x80);
      Spin();
      port_.Out16(data_, b);
      port_.In16(data_);
      port_.In16(status_);
      Spin();
      port_.Out16(data_, b | 1);
      const auto s = port_.In16(status_);
      port_.In16(data_);
      if ((s & 0x80) == 0) r |= static_cast<std::uint8_t>(1u << i);
    }
    return r;
  }
  void Transfer(std::uint8_t hi, std::uint8_t lo) {
    Window();
    for (unsigned i = 0; i < S_; ++i) port_.Out16(data_, 0x83);
    for (unsigned i = 0; i < S_; ++i) port_.Out16(data_, 0x81);
    const std::uint8_t head[7] = {0x81, 0x52, 0, 0, hi, lo, 0};
    for (const auto b : head) Byte(b);
    Window();
    Byte(0);
    Byte(0);
    Byte(0);
    for (auto& b : frame_) b = Byte(0);
    Byte(0);
    Byte(0);
    for (unsigned i = 0; i < S_; ++i) port_.Out16(data_, 0x81);
    for (unsigned i = 0; i < S_; ++i) port_.Out16(data_, 0x83);
    for (unsigned i = 0; i < S_; ++i) port_.Out16(data_, 0x00);
  }

  std::unique_ptr<PatternPort> owned_;
  platform::PortIO& port_;  // called through the interface, as the accessor does
  std::uint16_t data_, status_;
  unsigned S_, P_, B_, A_;
  card::Frame frame_{};
};

// --- Counting instructions ------------------------------------------------------------------

// The processor's count of instructions retired in user space by this thread, where the
// machine lets a program read it.
class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;

  bool Works() const { return fd_ >= 0; }

  // Instructions spent in f(); 0 when the counter does not work.
  template <typename F>
  std::uint64_t Count(F&& f) {
    if (fd_ < 0) return 0;
    ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    f();
    ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t n = 0;
    if (::read(fd_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return 0;
    return n;
  }

 private:
  int fd_ = -1;
};

// --- Measuring -------------------------------------------------------------------------------

struct Figures {
  double accessorNs = 0;  // per port access
  double bareSpinNs = 0;
  double bareNs = 0;
  double accessorInstructions = 0;  // per port access; 0: not counted
  double bareSpinInstructions = 0;
  double bareInstructions = 0;
  std::uint64_t accessesPerFrame = 0;         // counted by the virtual card
  std::uint64_t patternAccessesPerFrame = 0;  // the accessor over the pattern port
  std::uint64_t bareAccessesPerFrame = 0;     // the bare loop over the pattern port
};

void Print(const Setting& s, const Figures& f) {
  const bool same = f.accessesPerFrame == ExpectedAccessesPerFrame(s) &&
                    f.patternAccessesPerFrame == f.accessesPerFrame &&
                    f.bareAccessesPerFrame == f.accessesPerFrame;
  std::printf("\n%s\n", s.name);
  std::printf(
      "  port accesses per frame: %llu counted, %llu from the loop counts (pattern port: accessor %llu, "
      "bare loop %llu)%s\n",
      static_cast<unsigned long long>(f.accessesPerFrame),
      static_cast<unsigned long long>(ExpectedAccessesPerFrame(s)),
      static_cast<unsigned long long>(f.patternAccessesPerFrame),
      static_cast<unsigned long long>(f.bareAccessesPerFrame), same ? "" : "  MISMATCH");
  std::printf(
      "  host time per port access: accessor %.2f ns, bare loop with spins %.2f ns, without %.2f ns\n",
      f.accessorNs, f.bareSpinNs, f.bareNs);
  std::printf("  ratio accessor / bare loop with spins: %.3f (goal <= 1.2); without spins: %.3f\n",
              f.accessorNs / f.bareSpinNs, f.accessorNs / f.bareNs);
  if (f.accessorInstructions > 0)
    std::printf(
        "  instructions per port access: accessor %.2f, bare loop with spins %.2f, without %.2f; "
        "ratio %.3f\n",
        f.accessorInstructions, f.bareSpinInstructions, f.bareInstructions,
        f.accessorInstructions / f.bareSpinInstructions);
  else
    std::printf(
        "  instructions per port access: no instruction counter here (bench/run-all counts them "
        "under callgrind)\n");
}

// Reads the card once and answers the accesses per frame the port counted.
template <typename Run>
std::uint64_t PatternAccessesPerFrame(Run& run) {
  run.Port().accesses = 0;
  if (!run.ReadCard()) {
    std::fprintf(stderr, "a frame was not read back correctly over the pattern port\n");
    std::exit(1);
  }
  return run.Port().accesses / 1024;
}

template <typename Run>
double InstructionsPerAccess(InstructionCounter& counter, Run& run,
                             std::uint64_t accessesPerFrame) {
  std::uint64_t best = ~std::uint64_t{0};
  for (int rep = 0; rep < 3; ++rep)
    best = std::min(best, counter.Count([&run] { run.ReadCard(); }));
  return static_cast<double>(best) / (1024.0 * static_cast<double>(accessesPerFrame));
}

Figures g_figures[std::size(kSettings)];
std::vector<std::uint16_t> g_answers[std::size(kSettings)];

#ifdef MEKORU_HAVE_BENCHMARK

template <typename Run>
void Measure(benchmark::State& state, Run& run) {
  for (auto _ : state) benchmark::DoNotOptimize(run.ReadCard());
  const double perIteration = 1024.0 * static_cast<double>(PatternAccessesPerFrame(run));
  state.counters["accesses"] = benchmark::Counter(
      perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Accessor(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  AccessorRun run(kSettings[i], g_answers[i]);
  Measure(state, run);
  state.SetLabel(kSettings[i].name);
}
void BM_BareWithSpins(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  BareLoop<true> run(kSettings[i], g_answers[i]);
  Measure(state, run);
  state.SetLabel(kSettings[i].name);
}
void BM_BareWithoutSpins(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  BareLoop<false> run(kSettings[i], g_answers[i]);
  Measure(state, run);
  state.SetLabel(kSettings[i].name);
}
BENCHMARK(BM_Accessor)->DenseRange(0, std::size(kSettings) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWithSpins)->DenseRange(0, std::size(kSettings) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWithoutSpins)
    ->DenseRange(0, std::size(kSettings) - 1)
    ->Unit(benchmark::kMillisecond);

// Shows the runs as usual and collects the time per access for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.run_name.function_name;
      const auto index = static_cast<std::size_t>(std::stoul(r.run_name.args));
      const double ns = r.counters.at("accesses").value * 1e9;
      if (name == "BM_Accessor") g_figures[index].accessorNs = ns;
      if (name == "BM_BareWithSpins") g_figures[index].bareSpinNs = ns;
      if (name == "BM_BareWithoutSpins") g_figures[index].bareNs = ns;
    }
  }
};

#else

template <typename Run>
double NsPerAccess(Run& run, std::uint64_t accessesPerFrame) {
  double best = 1e300;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    run.ReadCard();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
    best = std::min(best, ns / (1024.0 * static_cast<double>(accessesPerFrame)));
  }
  return best;
}

#endif

// link_bench --count: reads the card once over the pattern port with each side and setting and
// prints the port accesses of each read. Under
//   valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=FILE link_bench --count
// each read is counted alone and dumped as FILE.<n> (n = 1, 2, ... in the order printed).
template <typename Run>
bool CountOne(const char* side, std::size_t i) {
  Run run(kSettings[i], g_answers[i]);
#ifdef MEKORU_CALLGRIND
  CALLGRIND_ZERO_STATS;
  CALLGRIND_START_INSTRUMENTATION;
  CALLGRIND_TOGGLE_COLLECT;
#endif
  const bool ok = run.ReadCard();
#ifdef MEKORU_CALLGRIND
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS;
#endif
  if (!ok) {
    std::fprintf(stderr, "a frame was not read back correctly over the pattern port\n");
    return false;
  }
  std::printf("counted %s %zu %llu\n", side, i,
              static_cast<unsigned long long>(run.Port().accesses));
  return true;
}

int CountOnly() {
#ifndef MEKORU_CALLGRIND
  std::fprintf(stderr, "link_bench was built without valgrind/callgrind.h: nothing to count\n");
  return 1;
#endif
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    g_answers[i] = RecordAnswers(kSettings[i]);
    if (!CountOne<AccessorRun>("accessor", i) || !CountOne<BareLoop<true>>("bare-spin", i) ||
        !CountOne<BareLoop<false>>("bare", i))
      return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--count") return CountOnly();

  // The card's answers, and the access counts: they do not depend on timing.
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    g_answers[i] = RecordAnswers(kSettings[i]);
    VirtualCardRun onCard(kSettings[i]);
    onCard.card->ResetCounters();
    if (!onCard.ReadCard()) {
      std::fprintf(stderr, "%s: the virtual card was not read back correctly\n", kSettings[i].name);
      return 1;
    }
    g_figures[i].accessesPerFrame = onCard.card->Counters().portAccesses / 1024;
    AccessorRun accessor(kSettings[i], g_answers[i]);
    g_figures[i].patternAccessesPerFrame = PatternAccessesPerFrame(accessor);
    BareLoop<true> bare(kSettings[i], g_answers[i]);
    g_figures[i].bareAccessesPerFrame = PatternAccessesPerFrame(bare);
  }

  InstructionCounter counter;
  if (counter.Works()) {
    for (std::size_t i = 0; i < std::size(kSettings); ++i) {
      const std::uint64_t n = g_figures[i].accessesPerFrame;
      AccessorRun accessor(kSettings[i], g_answers[i]);
      g_figures[i].accessorInstructions = InstructionsPerAccess(counter, accessor, n);
      BareLoop<true> spin(kSettings[i], g_answers[i]);
      g_figures[i].bareSpinInstructions = InstructionsPerAccess(counter, spin, n);
      BareLoop<false> bare(kSettings[i], g_answers[i]);
      g_figures[i].bareInstructions = InstructionsPerAccess(counter, bare, n);
    }
  }

#ifdef MEKORU_HAVE_BENCHMARK
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
#else
  (void)argc;
  (void)argv;
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    AccessorRun accessor(kSettings[i], g_answers[i]);
    g_figures[i].accessorNs = NsPerAccess(accessor, g_figures[i].accessesPerFrame);
    BareLoop<true> spin(kSettings[i], g_answers[i]);
    g_figures[i].bareSpinNs = NsPerAccess(spin, g_figures[i].accessesPerFrame);
    BareLoop<false> bare(kSettings[i], g_answers[i]);
    g_figures[i].bareNs = NsPerAccess(bare, g_figures[i].accessesPerFrame);
  }
#endif

  for (std::size_t i = 0; i < std::size(kSettings); ++i) Print(kSettings[i], g_figures[i]);
  return 0;
}
