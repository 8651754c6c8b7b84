// Reading the card link's settings and port device from Mekoru.ini without the window.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/SettingsFile.h"
#include "core/Tmko_MemInf.h"
#include "platform/Errors.h"
#include "support/CardBuilder.h"
#include "support/TempDir.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  testsupport::CardBuilder::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

TEST(SettingsRead, MissingFileGivesTheDefaults) {
  testsupport::TempDir dir;
  core::Tmko_MemInf memInf;
  memInf.Setwait_c(9);
  std::string device = "something";
  core::ReadCardSettings(dir.File("Mekoru.ini"), memInf, device);
  EXPECT_EQ(memInf.ToLinkSettings(), card::TLinkSettings{});
  EXPECT_EQ(device, "/dev/parport0");
}

TEST(SettingsRead, ValueRulesOfTheSettingsFile) {
  testsupport::TempDir dir;
  WriteText(dir.File("Mekoru.ini"),
            "[Zelvio Version]\r\nVer=1.0\r\n"
            "[mem inf]\r\n"
            "state_io=$03BD\r\n"
            "data_io=956\r\n"
            "wait_c=0x10\r\n"
            "busy_bit=abc\r\n"
            "ack_bit=$105\r\n"
            "dos_v=0\r\n"
            "ack_use=7\r\n"
            "Mode_Change=yes\r\n"
            "EF_Check=0X0\r\n"
            "[Port]\r\nDevice = virtual:/tmp/card.mcr \r\n");
  core::Tmko_MemInf memInf;
  std::string device;
  core::ReadCardSettings(dir.File("Mekoru.ini"), memInf, device);
  EXPECT_EQ(memInf.state_io(), 0x3BD);
  EXPECT_EQ(memInf.data_io(), 956);
  EXPECT_EQ(memInf.wait_c(), 16);
  EXPECT_EQ(memInf.busy_bit(), 7);  // not a number: the default
  EXPECT_EQ(memInf.ack_bit(), 5);   // low 8 bits of 0x105
  EXPECT_FALSE(memInf.dos_v());
  EXPECT_TRUE(memInf.ack_use());       // any nonzero number
  EXPECT_FALSE(memInf.Mode_Change());  // not a number: the default
  EXPECT_FALSE(memInf.EF_Check());
  EXPECT_EQ(device, "virtual:/tmp/card.mcr");
}

TEST(SettingsRead, MalformedAddressRaisesAfterWhatWasReadBefore) {
  testsupport::TempDir dir;
  WriteText(dir.File("Mekoru.ini"),
            "[Mem Inf]\nstate_io=$0279\ndata_io=0x278\nwait_c=5\n[Port]\nDevice=direct\n");
  core::Tmko_MemInf memInf;
  std::string device;
  EXPECT_THROW(core::ReadCardSettings(dir.File("Mekoru.ini"), memInf, device),
               platform::ConvertError);
  EXPECT_EQ(device, "direct");
  EXPECT_EQ(memInf.state_io(), 0x279);
  EXPECT_EQ(memInf.data_io(), 0x378);  // kept
  EXPECT_EQ(memInf.wait_c(), 1);       // not reached
}

TEST(SettingsRead, EmptyDeviceMeansTheDefault) {
  testsupport::TempDir dir;
  WriteText(dir.File("Mekoru.ini"), "[Port]\nDevice=\n");
  core::Tmko_MemInf memInf;
  std::string device;
  core::ReadCardSettings(dir.File("Mekoru.ini"), memInf, device);
  EXPECT_EQ(device, "/dev/parport0");
}

// A settings file that group or others may write does not choose the device: the defaults are
// used and the answer says why, naming the file.
TEST(SettingsRead, AFileOthersMayWriteGivesTheDefaultsAndSaysWhy) {
  testsupport::TempDir dir;
  const std::string path = dir.File("Mekoru.ini");
  WriteText(path, "[Port]\nDevice=direct\n[Mem Inf]\nwait_c=5\n");
  ASSERT_EQ(::chmod(path.c_str(), 0620), 0);
  core::Tmko_MemInf memInf;
  std::string device;
  EXPECT_EQ(core::ReadCardSettings(path, memInf, device),
            "Settings file ignored: " + path + " may be written by group or others");
  EXPECT_EQ(device, "/dev/parport0");
  EXPECT_EQ(memInf.ToLinkSettings(), card::TLinkSettings{});
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(core::ReadCardSettings(path, memInf, device), "");
  EXPECT_EQ(device, "direct");
}

}  // namespace
