// The one table of the settings file's keys: the read and the write both follow it, so every
// key written reads back as it was, a missing key reads as the default the record holds, and a
// new file lists the keys in the table's order.
#include <gtest/gtest.h>

#include <string>

#include "core/SettingsFile.h"
#include "platform/ProfileFile.h"

namespace {

core::SettingsValues Unusual() {
  core::SettingsValues v;
  v.version = "1.1";
  v.mainTop = -12;
  v.mainLeft = 345;
  v.selTop = 6789;
  v.selLeft = -1;
  v.link.state_io = 0x2BC;
  v.link.data_io = 0x140;
  v.link.wait_c = 250;
  v.link.busy_bit = 3;
  v.link.ack_bit = 200;
  v.link.dos_v = false;
  v.link.ack_use = true;
  v.link.Mode_Change = true;
  v.link.EF_Check = false;
  v.portDevice = "virtual:/tmp/card image.mcr";
  return v;
}

TEST(SettingsFile, AnEmptyFileReadsAsTheRecordsDefaults) {
  core::SettingsValues read;
  read.link.wait_c = 99;  // what a key read overwrites
  EXPECT_FALSE(core::ReadSettings(platform::ProfileText(), read));
  const core::SettingsValues defaults;
  EXPECT_EQ(read.link, defaults.link);
  EXPECT_EQ(read.link, card::TLinkSettings{});
  EXPECT_EQ(read.portDevice, "/dev/parport0");
  EXPECT_TRUE(read.verifyWrites);
  EXPECT_EQ(read.version, "");
  EXPECT_EQ(read.mainTop, 0);
  EXPECT_EQ(read.selLeft, 0);
  EXPECT_EQ(read.historyDir, "");
  EXPECT_TRUE(read.historyKeep);
  EXPECT_EQ(read.historyMaxMiB, 256);
  EXPECT_EQ(read.historyDays, 90);
}

// The write history's keys are read through the table (and never written).
TEST(SettingsFile, TheHistoryKeysAreReadThroughTheTable) {
  const platform::ProfileText file("[History]\nDir=/var/tmp/h\nKeep=0\nMaxMiB=$10\nDays=0x1e\n");
  core::SettingsValues read;
  EXPECT_FALSE(core::ReadSettings(file, read));
  EXPECT_EQ(read.historyDir, "/var/tmp/h");
  EXPECT_FALSE(read.historyKeep);
  EXPECT_EQ(read.historyMaxMiB, 16);
  EXPECT_EQ(read.historyDays, 30);
  platform::ProfileText written;
  ASSERT_TRUE(core::WriteSettings(written, read));
  EXPECT_EQ(written.Contents().find("History"), std::string::npos);
}

TEST(SettingsFile, EveryKeyWrittenReadsBack) {
  const core::SettingsValues v = Unusual();
  platform::ProfileText file;
  ASSERT_TRUE(core::WriteSettings(file, v));
  core::SettingsValues back;
  back.verifyWrites = false;  // Verify is read, not written: it keeps its default in a new file
  EXPECT_FALSE(core::ReadSettings(file, back));
  EXPECT_EQ(back.version, v.version);
  EXPECT_EQ(back.mainTop, v.mainTop);
  EXPECT_EQ(back.mainLeft, v.mainLeft);
  EXPECT_EQ(back.selTop, v.selTop);
  EXPECT_EQ(back.selLeft, v.selLeft);
  EXPECT_EQ(back.link, v.link);
  EXPECT_EQ(back.portDevice, v.portDevice);
  EXPECT_TRUE(back.verifyWrites);
}

TEST(SettingsFile, ANewFileHoldsTheKeysInTheTablesOrder) {
  platform::ProfileText file;
  ASSERT_TRUE(core::WriteSettings(file, Unusual()));
  EXPECT_EQ(file.Contents(),
            "[Zelvio Version]\nVer=1.1\n\n"
            "[Main Form]\nTop=-12\nLeft=345\n\n"
            "[Sel Form]\nTop=6789\nLeft=-1\n\n"
            "[Mem Inf]\nstate_io=$02BC\ndata_io=$0140\nwait_c=250\nbusy_bit=3\n"
            "ack_bit=200\ndos_v=0\nack_use=1\nMode_Change=1\nEF_Check=0\n\n"
            "[Port]\nDevice=virtual:/tmp/card image.mcr\n");
}

// A malformed address stops its section: the later link keys keep what the record held, the
// other sections are still read, and the error names the text.
TEST(SettingsFile, AMalformedAddressStopsOnlyItsSection) {
  const platform::ProfileText file(
      "[Mem Inf]\nstate_io=$0279\ndata_io=nonsense\nwait_c=5\n[Port]\nDevice=direct\n"
      "[Main Form]\nTop=7\n");
  core::SettingsValues read;
  read.link.wait_c = 42;
  const auto error = core::ReadSettings(file, read);
  ASSERT_TRUE(error);
  EXPECT_NE(std::string(error->what()).find("nonsense"), std::string::npos) << error->what();
  EXPECT_EQ(read.link.state_io, 0x279);
  EXPECT_EQ(read.link.data_io, 0x378);
  EXPECT_EQ(read.link.wait_c, 42);
  EXPECT_EQ(read.portDevice, "direct");
  EXPECT_EQ(read.mainTop, 7);
}

}  // namespace
