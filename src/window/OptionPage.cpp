#include "window/OptionPage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "core/CardCore.h"
#include "core/Tmko_MemInf.h"
#include "platform/Convert.h"
#include "platform/qt/JapaneseFont.h"
#include "window/CommandGuards.h"
#include "window/HelpContext.h"
#include "window/PageLayout.h"
#include "window/Settings.h"
#include "window/TRadioGroup.h"

namespace gui {
namespace {

struct Preset {
  const char* caption;
  std::uint16_t data;
  std::uint16_t status;
  int wait;
  int busyBit;
  int ackBit;
  int ackUse;
  int pcType;
};

// The Easy Set presets, in the order of SpeedButton1 .. SpeedButton5.
constexpr std::array<Preset, 5> kPresets{{
    {"DOS/V-Ⅰ", 0x3BC, 0x3BD, 1, 7, 6, 1, 0},
    {"DOS/V-Ⅱ", 0x378, 0x379, 1, 7, 6, 1, 0},
    {"DOS/V-Ⅲ", 0x278, 0x279, 1, 7, 6, 1, 0},
    {"PC98-Ⅰ", 0x040, 0x042, 1, 2, 6, 1, 1},
    {"PC98-Ⅱ", 0x140, 0x141, 2, 7, 6, 1, 1},
}};

const QStringList kBits{QStringLiteral("Bit0 "), QStringLiteral("Bit1"), QStringLiteral("Bit2"),
                        QStringLiteral("Bit3"),  QStringLiteral("Bit4"), QStringLiteral("Bit5"),
                        QStringLiteral("Bit6"),  QStringLiteral("Bit7")};

QString Hex4(std::uint32_t value) { return QString::fromStdString(platform::IntToHex(value, 4)); }

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, w, 21);
  SetHelpContext(edit, OptionPage::kHelpContext);
  return edit;
}

TRadioGroup* MakeGroup(QWidget* parent, const char* name, const QString& caption,
                       const QStringList& items, int columns, int index, QRect where,
                       bool withHelp) {
  auto* group = new TRadioGroup(QString::fromLatin1(name), caption, items, columns, parent);
  group->setGeometry(where);
  group->SetItemIndex(index);
  if (withHelp) SetHelpContext(group, OptionPage::kHelpContext);
  return group;
}

}  // namespace

OptionPage::OptionPage(core::CardCore& cardView, QWidget* parent)
    : QWidget(parent), cardView_(cardView) {
  setObjectName(QStringLiteral("Option"));
  resize(632, 441);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(8, 8, 616, 296);

  Label6 = layout::Label(Panel1, "Label6", QStringLiteral("DATA ADDRESS (&D)"), 24, 16);
  dadd_edit = MakeEdit(Panel1, "dadd_edit", QStringLiteral("0378"), 24, 34, 73);
  Label7 = layout::Label(Panel1, "Label7", QStringLiteral("H"), 102, 35);
  Label6->setBuddy(dadd_edit);

  Label8 = layout::Label(Panel1, "Label8", QStringLiteral("STATUS ADDRESS(&R)"), 168, 16);
  sadd_edit = MakeEdit(Panel1, "sadd_edit", QStringLiteral("0379"), 168, 34, 73);
  Label9 = layout::Label(Panel1, "Label9", QStringLiteral("H"), 246, 35);
  Label8->setBuddy(sadd_edit);

  Label11 = layout::Label(Panel1, "Label11", QStringLiteral("Wait Time(&W)"), 312, 16);
  wait_edit = MakeEdit(Panel1, "wait_edit", QStringLiteral("2"), 312, 34, 73);
  Label11->setBuddy(wait_edit);

  bbrg = MakeGroup(Panel1, "bbrg", QStringLiteral("Busy Bit(&B)"), kBits, 8, 7,
                   QRect(16, 68, 584, 44), true);
  abrg = MakeGroup(Panel1, "abrg", QStringLiteral("Ack Bit(&A)"), kBits, 8, 6,
                   QRect(16, 120, 584, 44), true);

  GroupBox1 = new QGroupBox(QStringLiteral("Easy Set"), Panel1);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(16, 172, 584, 56);
  easySet_ = new QButtonGroup(this);
  easySet_->setExclusive(true);
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    auto* button = new QToolButton(GroupBox1);
    button->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
    button->setText(QString::fromUtf8(kPresets[i].caption));
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(16 + static_cast<int>(i) * 113, 22, 105, 25);
    easySet_->addButton(button, static_cast<int>(i) + 1);
    SpeedButtons[i] = button;
    connect(button, &QToolButton::clicked, this,
            [this, i] { SpeedButtonClick(static_cast<int>(i) + 1); });
  }

  aurg = MakeGroup(Panel1, "aurg", QStringLiteral("ACK Use(&U)"),
                   {QStringLiteral("Use"), QStringLiteral("Not Use")}, 2, 1,
                   QRect(16, 236, 184, 44), true);
  ptrg = MakeGroup(Panel1, "ptrg", QStringLiteral("PC Type(&P)"),
                   {QStringLiteral("DOS/V"), QStringLiteral("PC98")}, 2, 0,
                   QRect(216, 236, 184, 44), true);
  efrg = MakeGroup(Panel1, "efrg", QStringLiteral("EF Check(&C)"),
                   {QStringLiteral("Strong"), QStringLiteral("Weak")}, 2, 0,
                   QRect(416, 236, 184, 44), false);
  connect(ptrg, &TRadioGroup::Click, this, &OptionPage::ptrgClick);

  Button1 = new QPushButton(QStringLiteral("Set(&T)"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(503, 316, 121, 41);
  Button1->setAutoDefault(false);
  SetHelpContext(Button1, kHelpContext);
  // A conversion error of Set is shown in the standard error box, the way the event loop shows
  // the errors that reach it (caught here so that it never unwinds through Qt's signal code).
  connect(Button1, &QPushButton::clicked, this, [this] { Reported([this] { Button1Click(); }); });

  Label12 = layout::Label(this, "Label12", QStringLiteral("Port Device(&O)"), 16, 316);
  portEdit =
      MakeEdit(this, "port_edit", QString::fromLatin1(card::kDefaultPortDevice), 16, 334, 320);
  Label12->setBuddy(portEdit);
  portList = new QToolButton(this);
  portList->setObjectName(QStringLiteral("port_list"));
  portList->setGeometry(340, 334, 21, 21);
  portList->setArrowType(Qt::DownArrow);
  portList->setPopupMode(QToolButton::InstantPopup);
  portList->setFocusPolicy(Qt::NoFocus);
  portList->setToolTip(QStringLiteral("The card devices found"));
  SetHelpContext(portList, kHelpContext);
  auto* devices = new QMenu(portList);  // owned by the button
  devices->setObjectName(QStringLiteral("port_devices"));
  portList->setMenu(devices);
  connect(devices, &QMenu::aboutToShow, this, &OptionPage::OfferDevices);

  SetTabChain({Button1, dadd_edit, wait_edit, sadd_edit, bbrg, abrg, aurg, ptrg, efrg, portEdit});
}

QWidget* OptionPage::DefaultFocus() const { return dadd_edit; }

void OptionPage::showEvent(QShowEvent* event) {
  if (!ownFontsSet_) SetOwnFonts();
  QWidget::showEvent(event);
}

void OptionPage::SetOwnFonts() {
  ownFontsSet_ = true;
  for (QLineEdit* edit : {dadd_edit, sadd_edit}) edit->setFont(platform::JapaneseGothicFont(13));
  for (QLabel* label : {Label7, Label9}) {
    label->setFont(platform::JapaneseGothicFont(16));
    label->adjustSize();
  }
}

void OptionPage::ShowSettings() {
  const core::Tmko_MemInf& inf = cardView_.MemInf();
  dadd_edit->setText(Hex4(inf.data_io()));
  sadd_edit->setText(Hex4(inf.state_io()));
  wait_edit->setText(QString::number(inf.wait_c()));
  bbrg->SetItemIndex(inf.busy_bit());
  abrg->SetItemIndex(inf.ack_bit());
  aurg->SetItemIndex(inf.ack_use() ? 0 : 1);
  if (inf.dos_v()) {
    ptrg->SetItemIndex(0);
  } else {
    ptrg->SetItemIndex(1);
    aurg->SetItemIndex(1);
    aurg->setEnabled(false);
  }
  efrg->SetItemIndex(inf.EF_Check() ? 0 : 1);
  portEdit->setText(QString::fromStdString(cardView_.PortDevice));
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    if (kPresets[i].data == inf.data_io()) SpeedButtons[i]->setChecked(true);
  }
}

void OptionPage::OfferDevices() {
  QMenu* menu = portList->menu();
  menu->clear();
  for (const card::FoundDevice& found : card::FindCardDevices(SysRoot)) {
    const QString device = QString::fromStdString(found.device);
    QAction* item = menu->addAction(device + QStringLiteral("  —  ") +
                                    QString::fromStdString(card::DescribeDevice(found)));
    item->setData(device);
    connect(item, &QAction::triggered, this, [this, device] { portEdit->setText(device); });
  }
  if (menu->isEmpty()) menu->addAction(QStringLiteral("(no card device found)"))->setEnabled(false);
}

void OptionPage::Button1Click() {
  core::Tmko_MemInf& inf = cardView_.MemInf();
  const auto address = [](const QLineEdit* edit) {
    return static_cast<std::uint16_t>(platform::StrToInt("$" + edit->text().toStdString()) &
                                      0xFFFF);
  };
  inf.Setdata_io(address(dadd_edit));
  inf.Setstate_io(address(sadd_edit));
  const std::int32_t wait = platform::StrToInt(wait_edit->text().toStdString());
  inf.Setwait_c(wait > 0 ? wait : 1);
  inf.Setbusy_bit(static_cast<std::uint8_t>(bbrg->ItemIndex()));
  inf.Setack_bit(static_cast<std::uint8_t>(abrg->ItemIndex()));
  inf.Setdos_v(ptrg->ItemIndex() == 0);
  inf.Setack_use(aurg->ItemIndex() == 0);
  inf.SetEF_Check(efrg->ItemIndex() == 0);
  const std::string device = portEdit->text().trimmed().toStdString();
  cardView_.PortDevice = device.empty() ? std::string(card::kDefaultPortDevice) : device;
}

void OptionPage::ptrgClick() {
  if (ptrg->ItemIndex() == 1) {
    aurg->SetItemIndex(1);
    aurg->setEnabled(false);
  } else if (ptrg->ItemIndex() == 0) {
    aurg->setEnabled(true);
  }
}

void OptionPage::SpeedButtonClick(int preset) {
  if (preset < 1 || preset > static_cast<int>(kPresets.size())) return;
  const Preset& p = kPresets[static_cast<std::size_t>(preset - 1)];
  dadd_edit->setText(Hex4(p.data));
  sadd_edit->setText(Hex4(p.status));
  wait_edit->setText(QString::number(p.wait));
  bbrg->SetItemIndex(p.busyBit);
  abrg->SetItemIndex(p.ackBit);
  aurg->SetItemIndex(p.ackUse);
  ptrg->SetItemIndex(p.pcType);
}

}  // namespace gui
