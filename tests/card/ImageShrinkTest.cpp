// An image file that another program cuts short while it is being read: the read is refused
// with the reason, whatever size the file had when it was opened, and the image in memory stays
// as it was.
//
// This test program's own read(2) stands in for the C library's (every read of the program
// comes here): unarmed it is the system call itself; armed, it cuts the file it was armed for
// to a size of the test's choice just before the read call number `before` on it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

struct Cut {
  std::atomic<bool> armed{false};
  dev_t dev = 0;
  ino_t ino = 0;
  int before = 0;  // reads of the file to let through first
  off_t to = 0;
  int reads = 0;
};
Cut cut;

// Arms the cut for the file at path, as it is now.
void CutWhileRead(const std::string& path, int before, off_t to) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  cut.dev = st.st_dev;
  cut.ino = st.st_ino;
  cut.before = before;
  cut.to = to;
  cut.reads = 0;
  cut.armed = true;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
  if (cut.armed) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_dev == cut.dev && st.st_ino == cut.ino &&
        cut.reads++ == cut.before) {
      cut.armed = false;
      if (::ftruncate(fd, cut.to) != 0) return -1;
    }
  }
  return ::syscall(SYS_read, fd, buffer, size);
}

namespace {

using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

TEST(ImageShrink, AFileCutShortWhileReadIsRefusedWithTheReason) {
  CardBuilder card;
  card.AddSave({.entries = {2, 3}, .title = "WHOLE", .iconFrames = 1, .dataSeed = 5});
  const struct {
    const char* name;
    Bytes bytes;
    int before;  // reads let through before the cut
    off_t to;
    std::string reason;
  } cases[] = {
      {"raw, before its one read", card.RawBytes(), 0, 100000,
       "the file is cut short: 100000 bytes, where the layout needs 131072"},
      {"PSV, after the card's first 131072 bytes", card.PsvBytes(), 1, 131072,
       "the file is cut short: 131072 bytes, where the layout needs 131328"},
      // A DexDrive file may end after a whole block; this one did not end there when opened.
      {"DexDrive, after the first read", card::FindImageFormat("gme")->write(card.Image()), 1,
       131072, "the file is cut short: 131072 bytes, where the layout needs 134976"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("shrinking.bin");
    CardBuilder::WriteFile(path, c.bytes);
    CutWhileRead(path, c.before, c.to);
    const card::ImageFileRead read = card::ReadImageFile(path);
    EXPECT_FALSE(cut.armed) << "the file was not read as the case expects";
    EXPECT_EQ(read.format, nullptr);
    ASSERT_TRUE(read.refusal.has_value());
    EXPECT_EQ(read.refusal->reason, c.reason);

    // The accessor leaves its image as it was.
    CardBuilder::WriteFile(path, c.bytes);
    CutWhileRead(path, c.before, c.to);
    testsupport::ScriptedMessages boxes;
    boxes.Expect(platform::BoxKind::Error, "Not PS_Data File !!");
    card::TMko_F_Ac acc(nullptr, false);
    CardBuilder previous;
    previous.AddSave({.entries = {7}, .title = "BEFORE"});
    acc.Image = previous.Image();
    EXPECT_FALSE(acc.LoadImageFile(path));
    EXPECT_TRUE(acc.Image == previous.Image()) << "the image changed";
    boxes.ExpectDone();
  }
  cut.armed = false;
}

}  // namespace
