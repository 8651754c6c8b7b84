// Loading and showing a full card image in a card view, against the bare read of the same file.
//
// The image: a formatted card whose 15 entries are 15 one-block saves, each with a 3-frame icon,
// its own palette and a Shift-JIS title, written raw (131072 bytes) to a temporary file.
//
// Measured, each the wall time of one repetition:
//   - bare read: open, read the 131072 bytes, close (the file is in the page cache);
//   - core load: core::CardCore::LoadContents, the headless card view (load the image, decode
//     the directory, titles and icon images), no Qt involved;
//   - load and show: TMko_ListView::LoadContents on a shown list (465 x 137, large icons, as on
//     the card pages, offscreen) and the events it brings about, until the list has painted the
//     new items.
// The figure is the ratio load-and-show / bare read (and core load / bare read beside it).
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card/CardFormat.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "platform/Messages.h"
#include "view/TMko_ListView.h"

#ifdef MEKORU_HAVE_BENCHMARK
#include <benchmark/benchmark.h>
#endif

namespace {

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "view_load_bench: %s\n", text.c_str());
  std::exit(1);
}

// --- The card ------------------------------------------------------------------------------

constexpr int kIconFrames = 3;

// Shift-JIS "ベンチ　セーブ　" followed by the entry number in full-width digits.
std::string Title(int entry) {
  std::string t = "\x83\x78\x83\x93\x83\x60\x81\x40\x83\x5A\x81\x5B\x83\x75\x81\x40";
  t += "\x82";
  t += static_cast<char>(0x4F + entry / 10);
  t += "\x82";
  t += static_cast<char>(0x4F + entry % 10);
  return t;
}

// Lays out a one-block save with a 3-frame icon in block entry (1..15).
void WriteSave(card::CardImage& image, int entry) {
  const auto at = [&image](int block, int frame) {
    return image.data() + card::FrameOffset(block, frame);
  };

  card::Frame dir{};
  dir[card::kDirState] = card::kStateFirst;
  const std::uint32_t size = card::kBlockSize;
  for (int b = 0; b < 4; ++b) dir[card::kDirSize + b] = static_cast<std::uint8_t>(size >> (8 * b));
  dir[card::kDirNext] = card::kNextEnd;
  dir[card::kDirNext + 1] = card::kNextEnd;
  const std::string fileName = "BISLPS-" + std::to_string(10100 + entry) + "BENCH";
  std::memcpy(dir.data() + 0x0A, fileName.data(), fileName.size());
  dir[card::kDirChecksum] = card::FrameChecksum(dir);
  std::memcpy(at(0, entry), dir.data(), dir.size());

  std::uint8_t* title = at(entry, 0);
  title[0] = 'S';
  title[1] = 'C';
  title[card::kTitleIconFlag] = 0x10 | kIconFrames;
  title[3] = 1;
  const std::string text = Title(entry);
  std::memcpy(title + card::kTitleText, text.data(), text.size());
  for (int i = 0; i < 16; ++i) {
    const auto colour = static_cast<std::uint16_t>(((i * 2 + entry) % 32) | (((i * 5) % 32) << 5) |
                                                   (((31 - i) % 32) << 10));
    title[card::kTitlePalette + 2 * i] = static_cast<std::uint8_t>(colour & 0xFF);
    title[card::kTitlePalette + 2 * i + 1] = static_cast<std::uint8_t>(colour >> 8);
  }
  // Icon frame k: two pixels a byte, a pattern that moves with k.
  for (int k = 0; k < kIconFrames; ++k) {
    std::uint8_t* frame = at(entry, 1 + k);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; x += 2) {
        const auto px = [&](int xx) {
          return static_cast<std::uint8_t>((xx + y + k + entry) % 16);
        };
        frame[y * 8 + x / 2] = static_cast<std::uint8_t>(px(x) | (px(x + 1) << 4));
      }
  }
  for (int f = 1 + kIconFrames; f < card::kFramesPerBlock; ++f)
    for (int i = 0; i < card::kFrameSize; ++i)
      at(entry, f)[i] = static_cast<std::uint8_t>(entry * 37 + f * 11 + i);
}

class ImageFile {
 public:
  ImageFile() {
    card::CardImage image{};
    card::FormatCard(image);
    for (int e = 1; e <= card::kEntryCount; ++e) WriteSave(image, e);
    char name[] = "/tmp/mekoru-view-bench-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) Fail("mkstemp: " + std::string(std::strerror(errno)));
    path_ = name;
    const bool written =
        ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    if (::close(fd) != 0 || !written) Fail("cannot write " + path_);
  }
  ~ImageFile() { ::unlink(path_.c_str()); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

ImageFile& Image() {
  static ImageFile file;
  return file;
}

// No box may come up while measuring: one would mean the load failed.
class NoBoxes final : public platform::Messages {
 public:
  bool Show(platform::BoxKind kind, const std::string& text) override {
    Fail(std::string("unexpected box ") + platform::BoxKindName(kind) + ": " + text);
  }
};

// --- The three operations --------------------------------------------------------------------

std::array<std::uint8_t, card::kCardSize> g_buffer{};

void BareRead() {
  const int fd = ::open(Image().Path().c_str(), O_RDONLY);
  if (fd < 0) Fail("open: " + std::string(std::strerror(errno)));
  std::size_t got = 0;
  while (got < g_buffer.size()) {
    const ssize_t n = ::read(fd, g_buffer.data() + got, g_buffer.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != g_buffer.size()) Fail("short read");
}

void CheckLoaded(const core::CardCore& core) {
  if (core.Items().size() != card::kEntryCount)
    Fail("the view shows " + std::to_string(core.Items().size()) + " items");
  for (std::uint8_t e = 1; e <= card::kEntryCount; ++e)
    if (core.IconFrameCount(e) != kIconFrames)
      Fail("entry " + std::to_string(e) + " has no 3-frame icon");
}

struct CoreLoad {
  CoreLoad() { core.FileName = Image().Path(); }
  void Once() {
    if (!core.LoadContents()) Fail("LoadContents failed");
  }
  core::CardCore core;
};

// Counts the paint events of the list's viewport.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  long paints = 0;
};

struct LoadAndShow {
  LoadAndShow() {
    list.setObjectName(QStringLiteral("Mko_ListView2"));
    list.resize(465, 137);
    list.FileName = Image().Path();
    list.viewport()->installEventFilter(&counter);
    list.show();
    Settle();
  }
  void Once() {
    const long before = counter.paints;
    if (!list.LoadContents()) Fail("LoadContents failed");
    for (int round = 0; counter.paints == before; ++round) {
      if (round == 1000) Fail("the list was not painted after loading");
      QCoreApplication::processEvents();
    }
  }
  // Lets the list finish showing itself before anything is measured.
  void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  TMko_ListView list;
  PaintCounter counter;
};

CoreLoad* g_core = nullptr;
LoadAndShow* g_show = nullptr;

struct Figures {
  double bareUs = 0, coreUs = 0, showUs = 0;
};
Figures g_figures;

#ifdef MEKORU_HAVE_BENCHMARK

void BM_BareRead(benchmark::State& state) {
  for (auto _ : state) BareRead();
}
void BM_CoreLoad(benchmark::State& state) {
  for (auto _ : state) g_core->Once();
}
void BM_LoadAndShow(benchmark::State& state) {
  for (auto _ : state) g_show->Once();
}
BENCHMARK(BM_BareRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CoreLoad)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAndShow)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Shows the runs as usual and keeps the wall time per repetition for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      const std::string name = r.run_name.function_name;
      const double us = r.real_accumulated_time * 1e6 / static_cast<double>(r.iterations);
      if (name == "BM_BareRead") g_figures.bareUs = us;
      if (name == "BM_CoreLoad") g_figures.coreUs = us;
      if (name == "BM_LoadAndShow") g_figures.showUs = us;
    }
  }
};

#else

// The median over 15 batches of the mean time per repetition, in microseconds.
template <typename F>
double MedianUs(F once, int batch) {
  std::vector<double> means;
  for (int b = 0; b < 15; ++b) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) once();
    const auto t1 = std::chrono::steady_clock::now();
    means.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / batch);
  }
  std::sort(means.begin(), means.end());
  return means[means.size() / 2];
}

#endif

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  NoBoxes noBoxes;
  const platform::ScopedMessages boxes(noBoxes);

  CoreLoad core;
  LoadAndShow show;
  g_core = &core;
  g_show = &show;
  core.Once();
  CheckLoaded(core.core);
  show.Once();
  CheckLoaded(show.list);
  if (show.list.count() != card::kEntryCount)
    Fail("the list widget has " + std::to_string(show.list.count()) + " items");

#ifdef MEKORU_HAVE_BENCHMARK
  benchmark::Initialize(&argc, argv);
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
#else
  (void)argc;
  (void)argv;
  g_figures.bareUs = MedianUs(BareRead, 200);
  g_figures.coreUs = MedianUs([&core] { core.Once(); }, 20);
  g_figures.showUs = MedianUs([&show] { show.Once(); }, 20);
#endif

  const Figures& f = g_figures;
  std::printf(
      "\nLoading and showing a card image: 15 saves with 3-frame icons, %d bytes, offscreen\n",
      card::kCardSize);
  std::printf("  bare file read                %9.1f us\n", f.bareUs);
  std::printf("  core load (no Qt)             %9.1f us  = %7.1f x the bare read\n", f.coreUs,
              f.coreUs / f.bareUs);
  std::printf("  load and show (list painted)  %9.1f us  = %7.1f x the bare read\n", f.showUs,
              f.showUs / f.bareUs);
  std::printf("  load-and-show ratio: %.1f\n", f.showUs / f.bareUs);
  return 0;
}
