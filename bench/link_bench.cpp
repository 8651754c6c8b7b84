// Reading a whole card (1024 frames) through TMko_M_Ac::ReadBlockFrame over the virtual card.
//
// Prints, for each link setting measured:
//   - port accesses per frame as counted by the virtual card, beside the figure the loop counts
//     demand: each ReadBlockFrame is two read transfers (header check and frame) of
//     2 * A (two acknowledge windows) + 5 * S (select 2S, release 3S) + 140 * (2P + 48)
//     (140 bytes, each P settling rounds of two reads and 8 bits of six accesses);
//   - host time per port access for the accessor, and for a bare loop issuing exactly the same
//     accesses to the same kind of backend (with the same spins, and without them), and the
//     ratio of the two (goal: at most 1.2 against the bare loop with spins).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "card/CardLayout.h"
#include "card/LinkSettings.h"
#include "card/TMko_M_Ac.h"
#include "platform/BinaryFile.h"
#include "vcard/CardImageFile.h"
#include "vcard/VirtualCard.h"

#ifdef MEKORU_HAVE_BENCHMARK
#include <benchmark/benchmark.h>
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
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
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
  auto vc = std::make_unique<vcard::VirtualCard>(vcard::TWiring{s.data_io, s.state_io, s.busy_bit, s.ack_bit});
  std::string reason;
  if (!vc->Open(Card().Path(), reason)) {
    std::fprintf(stderr, "cannot open the virtual card: %s\n", reason.c_str());
    std::exit(1);
  }
  return vc;
}

// --- The settings measured -------------------------------------------------------------------

struct Setting {
  const char* name;
  card::TLinkSettings link;
  // Loop counts worked out by hand from the delay formulas.
  unsigned S, P, B, A;
};

const Setting kSettings[] = {
    {"DOS/V wait_c=1", card::TLinkSettings{}, 5, 17, 32, 1278},
    {"PC-98 wait_c=1", card::TLinkSettings{0x379, 0x378, 7, 6, 1, false, false, false, true}, 5, 2, 12, 266},
};

constexpr unsigned kBytesPerRead = 140;

std::uint64_t ExpectedAccessesPerFrame(const Setting& s) {
  const std::uint64_t transfer = 2ull * s.A + 5ull * s.S + kBytesPerRead * (2ull * s.P + 48);
  return 2 * transfer;  // header check + frame
}

// --- The accessor ----------------------------------------------------------------------------

struct AccessorRun {
  explicit AccessorRun(const Setting& s) {
    auto vc = OpenCard(s.link);
    card = vc.get();
    ac.SetPort(std::move(vc));
    ac.ApplyLinkSettings(s.link);
  }
  // Reads the whole card; answers false if a frame failed or differs from the image.
  bool ReadCard() {
    bool ok = true;
    for (int b = 0; b < card::kBlockCount; ++b) {
      for (int f = 0; f < card::kFramesPerBlock; ++f) {
        std::string err;
        ac.ReadBlockFrame(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(f), data, err);
        const auto* expected = Card().Image().data() + card::FrameOffset(b, f);
        ok = ok && err.empty() && std::equal(data.begin(), data.end(), expected);
      }
    }
    return ok;
  }
  card::TMko_M_Ac ac{nullptr, false};
  vcard::VirtualCard* card = nullptr;
  card::Frame data{};
};

// --- The bare loop ---------------------------------------------------------------------------

// The same port accesses as the accessor's read transfers, written straight out.
template <bool kSpin>
class BareLoop {
 public:
  explicit BareLoop(const Setting& s)
      : owned_(OpenCard(s.link)), port_(*owned_), data_(s.link.data_io), status_(s.link.state_io), S_(s.S),
        P_(s.P), B_(s.B), A_(s.A) {}

  bool ReadCard() {
    bool ok = true;
    for (unsigned address = 0; address < 1024; ++address) {
      Transfer(0, 0);
      ok = ok && frame_[0] == 'M' && frame_[1] == 'C';
      Transfer(static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address & 0xFF));
      ok = ok && std::equal(frame_.begin(), frame_.end(), Card().Image().data() + address * card::kFrameSize);
    }
    return ok;
  }
  vcard::VirtualCard& Backend() { return *owned_; }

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

  std::unique_ptr<vcard::VirtualCard> owned_;
  platform::PortIO& port_;  // called through the interface, as the accessor does
  std::uint16_t data_, status_;
  unsigned S_, P_, B_, A_;
  card::Frame frame_{};
};

// --- Measuring -------------------------------------------------------------------------------

struct Figures {
  double accessorNs = 0;   // per port access
  double bareSpinNs = 0;
  double bareNs = 0;
  std::uint64_t accessesPerFrame = 0;
  std::uint64_t bareAccessesPerFrame = 0;
};

void Print(const Setting& s, const Figures& f) {
  std::printf("\n%s\n", s.name);
  std::printf("  port accesses per frame: %llu counted, %llu from the loop counts (bare loop %llu)%s\n",
              static_cast<unsigned long long>(f.accessesPerFrame),
              static_cast<unsigned long long>(ExpectedAccessesPerFrame(s)),
              static_cast<unsigned long long>(f.bareAccessesPerFrame),
              f.accessesPerFrame == ExpectedAccessesPerFrame(s) && f.bareAccessesPerFrame == f.accessesPerFrame
                  ? ""
                  : "  MISMATCH");
  std::printf("  host time per port access: accessor %.2f ns, bare loop with spins %.2f ns, without %.2f ns\n",
              f.accessorNs, f.bareSpinNs, f.bareNs);
  std::printf("  ratio accessor / bare loop with spins: %.3f (goal <= 1.2); without spins: %.3f\n",
              f.accessorNs / f.bareSpinNs, f.accessorNs / f.bareNs);
}

// Counts the accesses of one whole-card read.
template <typename Run>
std::uint64_t AccessesPerFrame(Run& run, vcard::VirtualCard& card) {
  card.ResetCounters();
  if (!run.ReadCard()) {
    std::fprintf(stderr, "a frame was not read back correctly\n");
    std::exit(1);
  }
  return card.Counters().port_accesses / 1024;
}

Figures g_figures[std::size(kSettings)];

#ifdef MEKORU_HAVE_BENCHMARK

template <typename Run>
void Measure(benchmark::State& state, Run& run) {
  for (auto _ : state) benchmark::DoNotOptimize(run.ReadCard());
  const double perIteration = 1024.0 * static_cast<double>(AccessesPerFrame(run, run.Backend()));
  state.counters["accesses"] = benchmark::Counter(perIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

struct AccessorBench : AccessorRun {
  using AccessorRun::AccessorRun;
  vcard::VirtualCard& Backend() { return *card; }
};

void BM_Accessor(benchmark::State& state) {
  AccessorBench run(kSettings[state.range(0)]);
  Measure(state, run);
  state.SetLabel(kSettings[state.range(0)].name);
}
void BM_BareWithSpins(benchmark::State& state) {
  BareLoop<true> run(kSettings[state.range(0)]);
  Measure(state, run);
  state.SetLabel(kSettings[state.range(0)].name);
}
void BM_BareWithoutSpins(benchmark::State& state) {
  BareLoop<false> run(kSettings[state.range(0)]);
  Measure(state, run);
  state.SetLabel(kSettings[state.range(0)].name);
}
BENCHMARK(BM_Accessor)->DenseRange(0, std::size(kSettings) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWithSpins)->DenseRange(0, std::size(kSettings) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWithoutSpins)->DenseRange(0, std::size(kSettings) - 1)->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
  // Access counts first: they do not depend on timing.
  for (std::size_t i = 0; i < std::size(kSettings); ++i) {
    AccessorRun accessor(kSettings[i]);
    g_figures[i].accessesPerFrame = AccessesPerFrame(accessor, *accessor.card);
    BareLoop<true> bare(kSettings[i]);
    g_figures[i].bareAccessesPerFrame = AccessesPerFrame(bare, bare.Backend());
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
    AccessorRun accessor(kSettings[i]);
    g_figures[i].accessorNs = NsPerAccess(accessor, g_figures[i].accessesPerFrame);
    BareLoop<true> spin(kSettings[i]);
    g_figures[i].bareSpinNs = NsPerAccess(spin, g_figures[i].accessesPerFrame);
    BareLoop<false> bare(kSettings[i]);
    g_figures[i].bareNs = NsPerAccess(bare, g_figures[i].accessesPerFrame);
  }
#endif

  for (std::size_t i = 0; i < std::size(kSettings); ++i) Print(kSettings[i], g_figures[i]);
  return 0;
}
