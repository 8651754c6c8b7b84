// The Option page: what it shows of the card view's settings, Set with its conversions, the
// Easy Set presets and the PC type rule.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <iterator>
#include <string>
#include <vector>

#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "platform/Errors.h"
#include "support/FakeSysfs.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/WindowTestSupport.h"
#include "window/HelpContext.h"
#include "window/OptionPage.h"
#include "window/TRadioGroup.h"

namespace {

using platform::BoxKind;

class OptionPageTest : public ::testing::Test {
 protected:
  OptionPageTest() { card.SetJobType(core::jtMemCard); }

  core::Tmko_MemInf& Inf() { return card.MemInf(); }
  std::string Text(const QLineEdit* edit) const { return edit->text().toStdString(); }

  QApplication& app = windowtest::App();
  core::CardCore card;
  gui::OptionPage page{card, nullptr};
  testsupport::ScriptedMessages boxes;
};

TEST_F(OptionPageTest, LayoutValuesBeforeTheFirstShow) {
  EXPECT_EQ(Text(page.dadd_edit), "0378");
  EXPECT_EQ(Text(page.sadd_edit), "0379");
  EXPECT_EQ(Text(page.wait_edit), "2");
  EXPECT_EQ(page.bbrg->ItemIndex(), 7);
  EXPECT_EQ(page.abrg->ItemIndex(), 6);
  EXPECT_EQ(page.aurg->ItemIndex(), 1);
  EXPECT_EQ(page.ptrg->ItemIndex(), 0);
  EXPECT_EQ(page.efrg->ItemIndex(), 0);
  for (QToolButton* b : page.SpeedButtons) EXPECT_FALSE(b->isChecked());
  EXPECT_EQ(page.bbrg->Item(0)->text().toStdString(), "Bit0 ");
  EXPECT_EQ(page.Button1->text().toStdString(), "Set(&T)");
  EXPECT_EQ(page.SpeedButtons[3]->text().toStdString(), "PC98-Ⅰ");
}

// The Easy Set group and its five buttons, each at its own place in one row inside the group.
TEST_F(OptionPageTest, EasySetButtonsStandInARowInTheirGroup) {
  EXPECT_EQ(page.GroupBox1->geometry(), QRect(16, 172, 584, 56));
  const struct {
    const char* name;
    QRect geometry;
    const char* caption;
  } buttons[] = {
      {"SpeedButton1", QRect(16, 22, 105, 25), "DOS/V-Ⅰ"},
      {"SpeedButton2", QRect(129, 22, 105, 25), "DOS/V-Ⅱ"},
      {"SpeedButton3", QRect(242, 22, 105, 25), "DOS/V-Ⅲ"},
      {"SpeedButton4", QRect(355, 22, 105, 25), "PC98-Ⅰ"},
      {"SpeedButton5", QRect(468, 22, 105, 25), "PC98-Ⅱ"},
  };
  for (std::size_t i = 0; i < std::size(buttons); ++i) {
    const auto& b = buttons[i];
    SCOPED_TRACE(b.name);
    QToolButton* button = page.SpeedButtons[i];
    EXPECT_EQ(button->objectName().toStdString(), b.name);
    EXPECT_EQ(button->parentWidget(), page.GroupBox1);
    EXPECT_EQ(button->geometry(), b.geometry);
    EXPECT_EQ(button->text().toStdString(), b.caption);
    EXPECT_TRUE(QRect(QPoint(0, 0), page.GroupBox1->size()).contains(button->geometry()));
  }
}

TEST_F(OptionPageTest, ShowsTheCardViewSettings) {
  Inf().Setdata_io(0x3E0);
  Inf().Setstate_io(0x3BD);
  Inf().Setwait_c(15);
  Inf().Setbusy_bit(3);
  Inf().Setack_bit(0);
  Inf().Setack_use(true);
  Inf().SetEF_Check(false);
  card.PortDevice = "direct";
  page.ShowSettings();
  EXPECT_EQ(Text(page.dadd_edit), "03E0");
  EXPECT_EQ(Text(page.sadd_edit), "03BD");
  EXPECT_EQ(Text(page.wait_edit), "15");
  EXPECT_EQ(page.bbrg->ItemIndex(), 3);
  EXPECT_EQ(page.abrg->ItemIndex(), 0);
  EXPECT_EQ(page.aurg->ItemIndex(), 0);
  EXPECT_TRUE(page.aurg->isEnabled());
  EXPECT_EQ(page.efrg->ItemIndex(), 1);
  EXPECT_EQ(Text(page.portEdit), "direct");
}

TEST_F(OptionPageTest, Pc98SettingsShowNotUseDisabled) {
  Inf().Setdos_v(false);
  Inf().Setack_use(true);
  page.ShowSettings();
  EXPECT_EQ(page.ptrg->ItemIndex(), 1);
  EXPECT_EQ(page.aurg->ItemIndex(), 1);
  EXPECT_FALSE(page.aurg->isEnabled());
  Inf().Setdos_v(true);
  page.ShowSettings();
  EXPECT_EQ(page.aurg->ItemIndex(), 0);
  EXPECT_TRUE(page.aurg->isEnabled());
}

TEST_F(OptionPageTest, PressesTheMatchingPresetAndKeepsItOtherwise) {
  Inf().Setdata_io(0x278);
  page.ShowSettings();
  EXPECT_TRUE(page.SpeedButtons[2]->isChecked());
  Inf().Setdata_io(0x3E0);  // no preset has it
  page.ShowSettings();
  EXPECT_TRUE(page.SpeedButtons[2]->isChecked());
  Inf().Setdata_io(0x140);
  page.ShowSettings();
  EXPECT_TRUE(page.SpeedButtons[4]->isChecked());
  EXPECT_FALSE(page.SpeedButtons[2]->isChecked());
}

TEST_F(OptionPageTest, SetStoresEveryControl) {
  page.dadd_edit->setText("3bc");
  page.sadd_edit->setText("03BD");
  page.wait_edit->setText("7");
  page.bbrg->SetItemIndex(1);
  page.abrg->SetItemIndex(4);
  page.aurg->SetItemIndex(0);
  page.efrg->SetItemIndex(1);
  page.portEdit->setText(" virtual:/tmp/card.mcr ");
  Inf().SetMode_Change(true);
  page.Button1Click();
  EXPECT_EQ(Inf().data_io(), 0x3BC);
  EXPECT_EQ(Inf().state_io(), 0x3BD);
  EXPECT_EQ(Inf().wait_c(), 7);
  EXPECT_EQ(Inf().busy_bit(), 1);
  EXPECT_EQ(Inf().ack_bit(), 4);
  EXPECT_TRUE(Inf().dos_v());
  EXPECT_TRUE(Inf().ack_use());
  EXPECT_FALSE(Inf().EF_Check());
  EXPECT_TRUE(Inf().Mode_Change());  // Set leaves it alone
  EXPECT_EQ(card.PortDevice, "virtual:/tmp/card.mcr");
}

struct WaitCase {
  const char* text;
  int stored;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class SetWait : public OptionPageTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SetWait, StoresTheWaitAndKeepsTheText) {
  page.wait_edit->setText(GetParam().text);
  page.Button1Click();
  EXPECT_EQ(Inf().wait_c(), GetParam().stored);
  EXPECT_EQ(Text(page.wait_edit), GetParam().text);  // until the next page switch
}

INSTANTIATE_TEST_SUITE_P(Texts, SetWait,
                         ::testing::Values(WaitCase{"0", 1}, WaitCase{"-5", 1}, WaitCase{"1", 1},
                                           WaitCase{"101", 101}, WaitCase{"$10", 16}));

TEST_F(OptionPageTest, SetKeepsTheLow16BitsOfAnAddress) {
  page.dadd_edit->setText("12345");
  page.Button1Click();
  EXPECT_EQ(Inf().data_io(), 0x2345);
}

TEST_F(OptionPageTest, SetStopsAtTheFirstTextThatIsNoNumber) {
  page.dadd_edit->setText("0278");
  page.sadd_edit->setText("27G");
  page.wait_edit->setText("9");
  EXPECT_THROW(page.Button1Click(), platform::ConvertError);
  EXPECT_EQ(Inf().data_io(), 0x278);   // stored before the failure
  EXPECT_EQ(Inf().state_io(), 0x379);  // unchanged
  EXPECT_EQ(Inf().wait_c(), 1);

  page.sadd_edit->setText("0279");
  page.wait_edit->setText("nine");
  EXPECT_THROW(page.Button1Click(), platform::ConvertError);
  EXPECT_EQ(Inf().state_io(), 0x279);
  EXPECT_EQ(Inf().wait_c(), 1);

  page.dadd_edit->setText("");
  EXPECT_THROW(page.Button1Click(), platform::ConvertError);
}

TEST_F(OptionPageTest, SetButtonShowsTheConversionErrorInTheErrorBox) {
  page.dadd_edit->setText("XYZ");
  boxes.Expect(BoxKind::Error, "'$XYZ' is not a valid integer value");
  page.Button1->click();
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(OptionPageTest, EmptyPortDeviceMeansTheDefault) {
  card.PortDevice = "direct";
  page.portEdit->setText("  ");
  page.Button1Click();
  EXPECT_EQ(card.PortDevice, "/dev/parport0");
}

TEST_F(OptionPageTest, PcTypeRuleByHand) {
  page.aurg->SetItemIndex(0);
  page.ptrg->Item(1)->click();  // "PC98"
  EXPECT_EQ(page.aurg->ItemIndex(), 1);
  EXPECT_FALSE(page.aurg->isEnabled());
  page.ptrg->Item(0)->click();  // "DOS/V"
  EXPECT_TRUE(page.aurg->isEnabled());
  EXPECT_EQ(page.aurg->ItemIndex(), 1);
}

// Each preset: the texts and indices it fills in.
struct PresetCase {
  int button;
  const char* data;
  const char* status;
  const char* wait;
  int busy;
  int pcType;
  friend void PrintTo(const PresetCase& c, std::ostream* os) { *os << "SpeedButton" << c.button; }
};

class Presets : public OptionPageTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(Presets, FillTheControlsOnly) {
  const PresetCase& c = GetParam();
  page.efrg->SetItemIndex(1);
  page.abrg->SetItemIndex(0);
  page.aurg->SetItemIndex(0);
  page.SpeedButtons[static_cast<std::size_t>(c.button - 1)]->click();
  EXPECT_TRUE(page.SpeedButtons[static_cast<std::size_t>(c.button - 1)]->isChecked());
  EXPECT_EQ(Text(page.dadd_edit), c.data);
  EXPECT_EQ(Text(page.sadd_edit), c.status);
  EXPECT_EQ(Text(page.wait_edit), c.wait);
  EXPECT_EQ(page.bbrg->ItemIndex(), c.busy);
  EXPECT_EQ(page.abrg->ItemIndex(), 6);
  EXPECT_EQ(page.aurg->ItemIndex(), 1);
  EXPECT_EQ(page.aurg->isEnabled(), c.pcType == 0);
  EXPECT_EQ(page.ptrg->ItemIndex(), c.pcType);
  EXPECT_EQ(page.efrg->ItemIndex(), 1);                      // left as it was
  EXPECT_EQ(Inf().ToLinkSettings(), card::TLinkSettings{});  // nothing applied
}

INSTANTIATE_TEST_SUITE_P(EasySet, Presets,
                         ::testing::Values(PresetCase{1, "03BC", "03BD", "1", 7, 0},
                                           PresetCase{2, "0378", "0379", "1", 7, 0},
                                           PresetCase{3, "0278", "0279", "1", 7, 0},
                                           PresetCase{4, "0040", "0042", "1", 2, 1},
                                           PresetCase{5, "0140", "0141", "2", 7, 1}));

TEST_F(OptionPageTest, OnlyOnePresetStaysPressed) {
  page.SpeedButtons[0]->click();
  page.SpeedButtons[3]->click();
  int pressed = 0;
  for (QToolButton* b : page.SpeedButtons) pressed += b->isChecked() ? 1 : 0;
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(page.SpeedButtons[3]->isChecked());
}

TEST_F(OptionPageTest, RadioGroupIndexSetToItselfRunsNoHandler) {
  int clicks = 0;
  QObject::connect(page.ptrg, &gui::TRadioGroup::Click, [&clicks] { ++clicks; });
  page.aurg->setEnabled(false);  // the rule would enable it on a change to DOS/V
  page.ptrg->SetItemIndex(0);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(page.aurg->isEnabled());
  page.ptrg->SetItemIndex(1);
  page.ptrg->SetItemIndex(0);
  EXPECT_EQ(clicks, 2);
  EXPECT_TRUE(page.aurg->isEnabled());
}

TEST_F(OptionPageTest, TabOrderAndHelpContexts) {
  const auto chain = windowtest::TabChain(page.Button1, 20);
  EXPECT_EQ(windowtest::Names(chain),
            (std::vector<std::string>{"Button1", "dadd_edit", "wait_edit", "sadd_edit", "bbrg7",
                                      "abrg6", "aurg1", "ptrg0", "efrg0", "port_edit"}));
  for (QWidget* w :
       {static_cast<QWidget*>(page.Button1), static_cast<QWidget*>(page.dadd_edit),
        static_cast<QWidget*>(page.sadd_edit), static_cast<QWidget*>(page.wait_edit),
        static_cast<QWidget*>(page.bbrg->Item(0)), static_cast<QWidget*>(page.abrg->Item(3)),
        static_cast<QWidget*>(page.aurg->Item(1)), static_cast<QWidget*>(page.ptrg->Item(0)),
        static_cast<QWidget*>(page.portEdit)})
    EXPECT_EQ(gui::HelpContextOf(w), 24) << w->objectName().toStdString();
  EXPECT_EQ(gui::HelpContextOf(page.efrg->Item(0)), 0);
  for (QToolButton* b : page.SpeedButtons) EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(page.DefaultFocus(), page.dadd_edit);
}

// The drop-down beside Port Device offers the card devices sysfs shows, each time it opens;
// a choice goes into the field, which still takes any text, and Set stores it.
TEST_F(OptionPageTest, PortDeviceOffersTheDevicesFound) {
  testsupport::TempDir dir;
  const testsupport::FakeSysfs sys(dir.File("sys"));
  page.SysRoot = sys.Root();
  page.portEdit->setText("virtual:/tmp/card.mcr");
  const auto offered = [this] {
    emit page.portList->menu()->aboutToShow();  // as when it opens
    std::vector<std::string> items;
    for (const QAction* a : page.portList->menu()->actions())
      items.push_back((a->isEnabled() ? "" : "(off) ") + a->data().toString().toStdString());
    return items;
  };
  EXPECT_EQ(offered(), (std::vector<std::string>{"(off) "}));  // nothing found, nothing offered
  sys.Arduino(0, 2);
  sys.Dir("class/ppdev/parport0");
  EXPECT_EQ(offered(), (std::vector<std::string>{"memcarduino:/dev/ttyACM0", "/dev/parport0"}));
  EXPECT_EQ(Text(page.portEdit), "virtual:/tmp/card.mcr");  // opening it changes nothing
  page.portList->menu()->actions()[0]->trigger();
  EXPECT_EQ(Text(page.portEdit), "memcarduino:/dev/ttyACM0");
  page.Button1Click();
  EXPECT_EQ(card.PortDevice, "memcarduino:/dev/ttyACM0");
  EXPECT_EQ(page.portList->focusPolicy(), Qt::NoFocus);  // the tab order stays
  EXPECT_FALSE(page.portList->geometry().intersects(page.portEdit->geometry()));
}

}  // namespace
