// The settings file: where it is read and written, the value rules of its keys, the version
// question and what a write leaves of the rest of the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "platform/Errors.h"
#include "support/ScriptedMessages.h"
#include "support/WindowTestSupport.h"
#include "window/Settings.h"

namespace {

using platform::BoxKind;
using windowtest::ReadText;
using windowtest::WriteText;

constexpr char kNotThisVersion[] = "Not Ini File for this Version";

class SettingsFile : public ::testing::Test {
 protected:
  std::string ProgramIni() const { return dirs.program + "/Mekoru.ini"; }

  // Reads the settings into window and card.
  void Read() { gui::Settings(dirs.Env()).Read(window, card); }
  bool Write() {
    gui::Settings::Snapshot values;
    values.mainWindow = QPoint(30, 40);
    values.selectDialog = QPoint(-5, 700);
    values.memInf = &card.MemInf();
    values.portDevice = card.PortDevice;
    return gui::Settings(dirs.Env()).Write(values);
  }

  QApplication& app = windowtest::App();
  windowtest::Dirs dirs;
  QWidget window;
  core::CardCore card;
  testsupport::ScriptedMessages boxes;
};

TEST_F(SettingsFile, NoFileGivesTheVersionNoticeAndTheDefaults) {
  window.move(50, 60);
  card.MemInf().Setwait_c(9);
  card.PortDevice = "direct";
  boxes.Expect(BoxKind::Information, kNotThisVersion);
  Read();
  EXPECT_EQ(window.pos(), QPoint(0, 0));
  EXPECT_EQ(card.MemInf().ToLinkSettings(), card::TLinkSettings{});
  EXPECT_EQ(card.PortDevice, "/dev/parport0");
}

TEST_F(SettingsFile, EveryKeyIsReadFromItsSection) {
  WriteText(
      ProgramIni(),
      "[Zelvio Version]\nVer=1.1\n[Main Form]\nTop=120\nLeft=33\n"
      "[Mem Inf]\nstate_io=$03BD\ndata_io=$03BC\nwait_c=4\nbusy_bit=2\nack_bit=5\n"
      "dos_v=0\nack_use=1\nMode_Change=1\nEF_Check=0\n[Port]\nDevice=virtual:/tmp/card.mcr\n");
  Read();
  EXPECT_EQ(window.pos(), QPoint(33, 120));
  const core::Tmko_MemInf& inf = card.MemInf();
  EXPECT_EQ(inf.state_io(), 0x3BD);
  EXPECT_EQ(inf.data_io(), 0x3BC);
  EXPECT_EQ(inf.wait_c(), 4);
  EXPECT_EQ(inf.busy_bit(), 2);
  EXPECT_EQ(inf.ack_bit(), 5);
  EXPECT_FALSE(inf.dos_v());
  EXPECT_TRUE(inf.ack_use());
  EXPECT_TRUE(inf.Mode_Change());
  EXPECT_FALSE(inf.EF_Check());
  EXPECT_EQ(card.PortDevice, "virtual:/tmp/card.mcr");
}

// One key's text and what it gives.
struct ValueCase {
  const char* line;  // "key=value" in [Mem Inf] or [Main Form]
  const char* section;
  std::function<long(const core::Tmko_MemInf&, const QWidget&)> field;
  long expected;
  friend void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << "[" << c.section << "] " << c.line;
  }
};

class ValueRules : public SettingsFile, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueRules, KeyTextGivesValue) {
  const ValueCase& c = GetParam();
  WriteText(ProgramIni(),
            std::string("[Zelvio Version]\nVer=1.1\n[") + c.section + "]\n" + c.line + "\n");
  Read();
  EXPECT_EQ(c.field(card.MemInf(), window), c.expected) << c.line;
}

const auto kWait = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.wait_c(); };
const auto kBusy = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.busy_bit(); };
const auto kAck = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.ack_bit(); };
const auto kData = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.data_io(); };
const auto kState = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.state_io(); };
const auto kDosV = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.dos_v(); };
const auto kAckUse = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.ack_use(); };
const auto kEf = [](const core::Tmko_MemInf& i, const QWidget&) -> long { return i.EF_Check(); };
const auto kTop = [](const core::Tmko_MemInf&, const QWidget& w) -> long { return w.y(); };
const auto kLeft = [](const core::Tmko_MemInf&, const QWidget& w) -> long { return w.x(); };

INSTANTIATE_TEST_SUITE_P(
    Keys, ValueRules,
    ::testing::Values(ValueCase{"wait_c=0x10", "Mem Inf", kWait, 16},
                      ValueCase{"wait_c=0X1f", "Mem Inf", kWait, 31},
                      ValueCase{"wait_c=$20", "Mem Inf", kWait, 32},
                      ValueCase{"wait_c=0", "Mem Inf", kWait, 0},  // only Set raises values below 1
                      ValueCase{"wait_c=0x", "Mem Inf", kWait, 1},  // "0x" alone is no number
                      ValueCase{"wait_c=12 ms", "Mem Inf", kWait, 1},
                      ValueCase{"busy_bit=abc", "Mem Inf", kBusy, 7},
                      ValueCase{"busy_bit=0x105", "Mem Inf", kBusy, 5},  // low 8 bits
                      ValueCase{"ack_bit=258", "Mem Inf", kAck, 2},
                      ValueCase{"data_io=888", "Mem Inf", kData, 0x378},  // decimal without "$"
                      ValueCase{"data_io=$3bc", "Mem Inf", kData, 0x3BC},
                      ValueCase{"data_io=$0378", "Mem Inf", kData, 0x378},
                      ValueCase{"state_io=$12345", "Mem Inf", kState, 0x2345},  // low 16 bits
                      ValueCase{"dos_v=0", "Mem Inf", kDosV, 0},
                      ValueCase{"dos_v=abc", "Mem Inf", kDosV, 1},
                      ValueCase{"ack_use=2", "Mem Inf", kAckUse, 1},  // any nonzero number is true
                      ValueCase{"ack_use=yes", "Mem Inf", kAckUse, 0},
                      ValueCase{"EF_Check=0x0", "Mem Inf", kEf, 0},
                      ValueCase{"Top=-20", "Main Form", kTop, -20},
                      ValueCase{"Left=0x40", "Main Form", kLeft, 64},
                      ValueCase{"Left=left", "Main Form", kLeft, 0}));

TEST_F(SettingsFile, MalformedAddressRaisesAndStopsTheLinkSettings) {
  WriteText(ProgramIni(),
            "[Zelvio Version]\nVer=1.1\n[Main Form]\nTop=7\n[Port]\nDevice=direct\n"
            "[Mem Inf]\nstate_io=$0279\ndata_io=0x378\nwait_c=5\nbusy_bit=3\n");
  card.MemInf().Setwait_c(9);
  EXPECT_THROW(Read(), platform::ConvertError);
  EXPECT_EQ(window.y(), 7);
  EXPECT_EQ(card.PortDevice, "direct");
  EXPECT_EQ(card.MemInf().state_io(), 0x279);  // read before the failure
  EXPECT_EQ(card.MemInf().data_io(), 0x378);   // as it was
  EXPECT_EQ(card.MemInf().wait_c(), 9);        // never reached
  EXPECT_EQ(card.MemInf().busy_bit(), 7);
}

TEST_F(SettingsFile, MalformedAddressNamesItsTextInTheError) {
  WriteText(ProgramIni(), "[Zelvio Version]\nVer=1.1\n[Mem Inf]\nstate_io=abc\n");
  try {
    Read();
    FAIL() << "no error";
  } catch (const platform::ConvertError& error) {
    EXPECT_EQ(std::string(error.what()), "'abc' is not a valid integer value");
  }
}

TEST_F(SettingsFile, OtherVersionIsNoticedAndItsKeysStillRead) {
  WriteText(ProgramIni(), "[Zelvio Version]\nVer=1.0\n[Mem Inf]\nwait_c=3\n");
  boxes.Expect(BoxKind::Information, kNotThisVersion);
  Read();
  EXPECT_EQ(card.MemInf().wait_c(), 3);
}

TEST_F(SettingsFile, FileInTheCurrentDirectoryIsReadWhenNoneIsBesideTheProgram) {
  WriteText(dirs.current + "/Mekoru.ini", "[Zelvio Version]\nVer=1.1\n[Mem Inf]\nack_bit=1\n");
  Read();
  EXPECT_EQ(card.MemInf().ack_bit(), 1);

  // The write goes beside the program, and asks first since no file is there.
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  EXPECT_TRUE(Write());
  EXPECT_NE(ReadText(ProgramIni()).find("ack_bit=1"), std::string::npos);
}

// A settings file that others may change (one planted in the current directory, say) does not
// choose the device: it is reported, naming it, and read as a missing file.
TEST_F(SettingsFile, AFileOthersMayWriteIsIgnoredWithAMessage) {
  const std::string planted = dirs.current + "/Mekoru.ini";
  WriteText(planted, "[Zelvio Version]\nVer=1.1\n[Main Form]\nTop=9\n[Port]\nDevice=direct\n");
  ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
  boxes.Expect(BoxKind::Error,
               "Settings file ignored: " + planted + " may be written by group or others");
  boxes.Expect(BoxKind::Information, kNotThisVersion);
  Read();
  EXPECT_EQ(card.PortDevice, "/dev/parport0");
  EXPECT_EQ(window.pos(), QPoint(0, 0));
  EXPECT_EQ(gui::ReadSelFormPosition(dirs.Env()), QPoint(0, 0));
}

TEST_F(SettingsFile, FileBesideTheProgramComesBeforeTheOthers) {
  WriteText(dirs.current + "/Mekoru.ini", "[Zelvio Version]\nVer=1.1\n[Mem Inf]\nack_bit=1\n");
  WriteText(dirs.UserConfig() + "/Mekoru.ini", "[Zelvio Version]\nVer=1.1\n[Mem Inf]\nack_bit=2\n");
  Read();
  EXPECT_EQ(card.MemInf().ack_bit(), 2);
  WriteText(ProgramIni(), "[Zelvio Version]\nVer=1.1\n[Mem Inf]\nack_bit=3\n");
  Read();
  EXPECT_EQ(card.MemInf().ack_bit(), 3);
}

TEST_F(SettingsFile, FirstWriteAsksAndWritesEveryKeyInOrder) {
  card.MemInf().Setdata_io(956);
  card.MemInf().Setwait_c(12);
  card.MemInf().Setdos_v(false);
  card.PortDevice = "virtual:/tmp/x.mcr";
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  EXPECT_TRUE(Write());
  EXPECT_EQ(
      ReadText(ProgramIni()),
      "[Zelvio Version]\nVer=1.1\n\n[Main Form]\nTop=40\nLeft=30\n\n[Sel Form]\nTop=700\nLeft=-5\n\n"
      "[Mem Inf]\nstate_io=$0379\ndata_io=$03BC\nwait_c=12\nbusy_bit=7\nack_bit=6\ndos_v=0\n"
      "ack_use=0\nMode_Change=0\nEF_Check=1\n\n[Port]\nDevice=virtual:/tmp/x.mcr\n");
}

TEST_F(SettingsFile, AnsweringNoWritesNothing) {
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", false);
  EXPECT_FALSE(Write());
  EXPECT_FALSE(std::filesystem::exists(ProgramIni()));
}

TEST_F(SettingsFile, OtherVersionIsRewrittenAfterYes) {
  WriteText(ProgramIni(), "[Zelvio Version]\nVer=1.0\n");
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  EXPECT_TRUE(Write());
  boxes.ExpectDone();
  Read();  // no version notice now
  EXPECT_EQ(window.pos(), QPoint(30, 40));
}

TEST_F(SettingsFile, WriteKeepsOtherSectionsAndComments) {
  WriteText(ProgramIni(),
            "; my adapter\n[Zelvio Version]\nVer=1.1\n\n[Extra]\nkeep=this\n\n[Mem Inf]\n"
            "; tuned for the old laptop\nwait_c=30\nCustom=1\n");
  card.MemInf().Setwait_c(31);
  EXPECT_TRUE(Write());  // version 1.1 present: no question
  const std::string text = ReadText(ProgramIni());
  for (const char* kept : {"; my adapter\n", "[Extra]\nkeep=this\n",
                           "; tuned for the old laptop\nwait_c=31\nCustom=1\n"})
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n--- in ---\n" << text;
}

TEST_F(SettingsFile, FailedWriteIsReported) {
  std::filesystem::create_directories(ProgramIni());  // a directory where the file should be
  boxes.Expect(BoxKind::Confirm, "Create ini File ?", true);
  boxes.Expect(BoxKind::Error, "ini File save faied");
  EXPECT_FALSE(Write());
}

// The keys go into the file in one write: when it cannot be made, no key is written, the ones
// before the failing one included.
TEST_F(SettingsFile, FailedWriteWritesNoKeyAtAll) {
  const std::string original = "[Zelvio Version]\nVer=1.1\n[Main Form]\nTop=1\nLeft=2\n";
  WriteText(ProgramIni(), original);
  card.PortDevice = "/dev/parport0\n[Mem Inf]";  // a value no settings line can hold
  boxes.Expect(BoxKind::Error, "ini File save faied");
  EXPECT_FALSE(Write());
  EXPECT_EQ(ReadText(ProgramIni()), original);
}

TEST_F(SettingsFile, PortDeviceRoundTrip) {
  for (const std::string device : {"direct", "/dev/parport1", "virtual:/home/me/cards/a b.mcr"}) {
    card.PortDevice = device;
    boxes.AllowAll(true);
    EXPECT_TRUE(Write());
    card.PortDevice = "something else";
    Read();
    EXPECT_EQ(card.PortDevice, device);
  }
}

TEST_F(SettingsFile, SelectDialogPositionIsReadWithItsDefaults) {
  EXPECT_EQ(gui::ReadSelFormPosition(dirs.Env()), QPoint(0, 0));
  WriteText(ProgramIni(), "[Sel Form]\nTop=-3000\n");
  EXPECT_EQ(gui::ReadSelFormPosition(dirs.Env()), QPoint(0, -3000));
}

}  // namespace
