// The test card builder lays out cards the way a real card holds them; every layer's tests
// rely on that.
#include <gtest/gtest.h>

#include "card/CardFormat.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"

namespace {

using testsupport::CardBuilder;

TEST(CardBuilder, FreshCardIsAFormattedCard) {
  const CardBuilder b;
  const card::Frame header = b.FrameAt(0, 0);
  EXPECT_EQ(header[0], 'M');
  EXPECT_EQ(header[1], 'C');
  EXPECT_EQ(header[127], 0x0E);
  EXPECT_EQ(b.FrameAt(0, 63), header);
  for (int e = 1; e <= 15; ++e) {
    const card::Frame dir = b.DirFrame(e);
    EXPECT_EQ(dir[0], 0xA0) << e;
    EXPECT_EQ(dir[8], 0xFF) << e;
    EXPECT_EQ(dir[9], 0xFF) << e;
    EXPECT_EQ(card::BlockCount(dir), 0) << e;
    EXPECT_EQ(dir[127], CardBuilder::Checksum(dir)) << e;
  }
  for (int f = 16; f <= 35; ++f) {
    const card::Frame broken = b.FrameAt(0, f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(broken[i], 0xFF) << f;
    EXPECT_EQ(broken[8], 0xFF) << f;
    EXPECT_EQ(broken[9], 0xFF) << f;
    EXPECT_EQ(broken[127], CardBuilder::Checksum(broken)) << f;
  }

  card::CardImage formatted{};
  card::FormatCard(formatted);
  EXPECT_TRUE(formatted == b.Image()) << "the builder and FormatCard disagree on a fresh card";
  EXPECT_EQ(CardBuilder::Blank().Image(), card::CardImage{});
}

TEST(CardBuilder, SaveChainInAnyEntryOrder) {
  CardBuilder b;
  b.AddSave({.entries = {7, 3, 9}, .title = "ABC", .iconFrames = 3});
  const card::Frame head = b.DirFrame(7), mid = b.DirFrame(3), last = b.DirFrame(9);
  EXPECT_EQ(head[0], 0x51);
  EXPECT_EQ(mid[0], 0x52);
  EXPECT_EQ(last[0], 0x53);
  EXPECT_EQ(head[8], 2);
  EXPECT_EQ(mid[8], 8);
  EXPECT_EQ(last[8], 0xFF);
  EXPECT_EQ(card::BlockCount(head), 3);
  for (const card::Frame& f : {head, mid, last}) EXPECT_EQ(f[127], CardBuilder::Checksum(f));

  const card::Frame title = b.FrameAt(7, 0);
  EXPECT_EQ(title[2], 0x13);
  EXPECT_EQ(title[4], 'A');
  EXPECT_EQ(title[6], 'C');
  EXPECT_EQ(title[7], 0);
  const card::Frame icon = b.FrameAt(7, 2);
  const auto pic = CardBuilder::IconPattern(2);
  EXPECT_EQ(icon[0], pic[0] | (pic[1] << 4));
  EXPECT_EQ(b.FrameAt(3, 10)[5], CardBuilder::DataByte(3, 10, 5, 0));
}

TEST(CardBuilder, DamageKeepsOrLeavesTheChecksumAsAsked) {
  CardBuilder b;
  b.AddSave({.entries = {2, 4}, .title = "T", .deleted = true});
  EXPECT_EQ(b.DirFrame(2)[0], 0xA1);
  EXPECT_EQ(b.DirFrame(4)[0], 0xA3);

  b.SetDirNext(2, 0x30).SetBlockCount(2, 200);
  EXPECT_EQ(b.DirFrame(2)[8], 0x30);
  EXPECT_EQ(card::BlockCount(b.DirFrame(2)), 200);
  EXPECT_EQ(b.DirFrame(2)[127], CardBuilder::Checksum(b.DirFrame(2)));

  b.SetDirState(4, 0x51, /*fixChecksum=*/false);
  EXPECT_NE(b.DirFrame(4)[127], CardBuilder::Checksum(b.DirFrame(4)));
}

TEST(CardBuilder, PsvBytesPutTheImageBehindA256ByteHeader) {
  CardBuilder b;
  const auto bytes = b.PsvBytes("PSV", {1, 2, 3});
  ASSERT_EQ(bytes.size(), 256u + 131072u + 3u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "PSV");
  EXPECT_EQ(bytes[256], 'M');
  EXPECT_EQ(bytes[257], 'C');
  EXPECT_EQ(bytes.back(), 3);
}

}  // namespace
