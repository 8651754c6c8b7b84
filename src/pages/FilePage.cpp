#include "pages/FilePage.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <string>

#include "card/SaveTitle.h"
#include "platform/Messages.h"
#include "platform/SjisText.h"
#include "view/TMko_ListView.h"
#include "window/CardWindow.h"
#include "window/CommandGuards.h"
#include "window/HelpContext.h"
#include "window/PageLayout.h"
#include "window/TImage.h"
#include "window/TProgressBar.h"
#include "window/TRadioGroup.h"

namespace gui {
namespace {

// A save title as shown beside its list: trimmed (card/SaveTitle.h), decoded for display.
QString ShownTitle(const TMko_ListView& list, std::uint8_t entry) {
  std::string title;
  list.EntryTitle(entry, title);
  return QString::fromStdString(platform::DecodeShiftJis(card::TrimmedTitle(title)));
}

void SetBold(QLabel* label, bool bold) {
  QFont font = label->font();
  font.setBold(bold);
  label->setFont(font);
}

}  // namespace

FilePage::FilePage(CardWindow& window, QWidget* parent) : QWidget(parent), window_(window) {
  using namespace layout;
  setObjectName(QStringLiteral("F_F"));
  resize(kPageWidth, kPageHeight);
  SetHelpContext(this, kHelpContext);

  Label13 = Label(this, "Label13", QStringLiteral("PS FileData 1 (&1)"), 8, 8, 0);
  Label25 = PathLabel(this, "Label25", *Label13, 104, 369);
  Image4 = Image(this, "Image4", 16, 24, 32, 32);
  Label14 = TextLabel(this, "Label14", 56, 40, 417);
  Mko_ListView3 = ListView(this, "Mko_ListView3", 8, 56, kHelpContext);
  Label13->setBuddy(Mko_ListView3);

  Label16 = Label(this, "Label16", QStringLiteral("PS File Data 2 (&2)"), 8, 208, 0);
  Label26 = PathLabel(this, "Label26", *Label16, 104, 369);
  Image5 = Image(this, "Image5", 16, 224, 31, 31);
  Label15 = TextLabel(this, "Label15", 56, 240, 417);
  Mko_ListView4 = ListView(this, "Mko_ListView4", 8, 256, kHelpContext);
  Label16->setBuddy(Mko_ListView4);

  Button8 = Button(this, "Button8", QStringLiteral("File Open 1(&O)"), 8, true, kHelpContext);
  Button2 = Button(this, "Button2", QStringLiteral("File Open 2(&P)"), 64, true, kHelpContext);
  Button9 = Button(this, "Button9", QStringLiteral("File Save 1(&S)"), 120, false, kHelpContext);
  Button5 = Button(this, "Button5", QStringLiteral("File Save 2(&A)"), 176, false, kHelpContext);
  Button4 = Button(this, "Button4", QStringLiteral("Copy 1→2(&D)"), 232, false, kHelpContext);
  Button3 = Button(this, "Button3", QStringLiteral("Copy 2→1(&U)"), 288, false, kHelpContext);
  Button6 = Button(this, "Button6", QStringLiteral("Delete(&L)"), 344, false, kHelpContext);

  ProgressBar1 = ProgressBar(this, "ProgressBar1", 8, 398, 100);
  ProgressBar2 = ProgressBar(this, "ProgressBar2", 320, 398, 64);

  SetTabChain({Mko_ListView3, Mko_ListView4, Button8, Button2, Button9, Button5, Button4, Button3,
               Button6});

  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
  PopupMenu4 = new QMenu(this);
  PopupMenu4->setObjectName(QStringLiteral("PopupMenu4"));

  connect(Button8, &QPushButton::clicked, this, &FilePage::Button8Click);
  connect(Button2, &QPushButton::clicked, this, &FilePage::Button2Click);
  connect(Button9, &QPushButton::clicked, this, &FilePage::Button9Click);
  connect(Button5, &QPushButton::clicked, this, &FilePage::Button5Click);
  connect(Button4, &QPushButton::clicked, this, &FilePage::Button4Click);
  connect(Button3, &QPushButton::clicked, this, &FilePage::Button3Click);
  connect(Button6, &QPushButton::clicked, this, &FilePage::Button6Click);
  connect(Mko_ListView3, &TMko_ListView::OnChange, this, &FilePage::Mko_ListView3Change);
  connect(Mko_ListView4, &TMko_ListView::OnChange, this, &FilePage::Mko_ListView4Change);
  Mko_ListView3->OnFlameLooped = [this](core::CardCore&) { Mko_ListView3FlameLooped(); };
  Mko_ListView4->OnFlameLooped = [this](core::CardCore&) { Mko_ListView4FlameLooped(); };
  Mko_ListView3->OnBlockLooped = [this](core::CardCore&) { Mko_ListView3BlockLooped(); };
  Mko_ListView4->OnBlockLooped = [this](core::CardCore&) { Mko_ListView4BlockLooped(); };
  // Clicks anywhere in a list (on an item or not) run its Click handler.
  Mko_ListView3->viewport()->installEventFilter(this);
  Mko_ListView4->viewport()->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

QWidget* FilePage::DefaultFocus() const { return Button8; }

FilePage::Side FilePage::One() const {
  return {Mko_ListView3, Label25, Image4, Label14, Button9, Button4, 2};
}

FilePage::Side FilePage::Two() const {
  return {Mko_ListView4, Label26, Image5, Label15, Button5, Button3, 3};
}

// --- Focus and clicks -----------------------------------------------------------------

void FilePage::FocusChanged(QWidget* now) {
  // The focus leaving the window (a message box, a dialog, another program) or leaving every
  // control (the busy state disables the pages) does not change the active control, so its
  // return runs no Enter handler.
  if (now == nullptr || now->window() != window()) return;
  if (now == active_) return;
  active_ = now;
  if (now == Mko_ListView3) Mko_ListView3Enter();
  if (now == Mko_ListView4) Mko_ListView4Enter();
}

void FilePage::MakeActive(TMko_ListView& list) {
  const bool moves = active_ != &list;
  active_ = &list;
  list.setFocus(Qt::OtherFocusReason);
  if (!moves) return;
  if (&list == Mko_ListView3) Mko_ListView3Enter();
  if (&list == Mko_ListView4) Mko_ListView4Enter();
}

bool FilePage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Mko_ListView3->viewport()) Mko_ListView3Click();
    if (watched == Mko_ListView4->viewport()) Mko_ListView4Click();
  }
  return QWidget::eventFilter(watched, event);
}

// --- Loading and saving ----------------------------------------------------------------

void FilePage::LoadFileData1() { LoadFileData(One()); }
void FilePage::LoadFileData2() { LoadFileData(Two()); }

void FilePage::LoadFileData(const Side& side) {
  CardWindow& w = Window();
  Reported([&] {
    const CardWindow::WorkScope work(w);
    side.save->setEnabled(false);
    const TimerStopped timer(w.AnimationTimer());
    // A failed load is reported by the view; the list keeps what it showed, the label its path.
    if (side.list->LoadContents()) {
      side.path->setText(QString::fromStdString(side.list->FileName));
      MakeActive(*side.list);
      w.FocusFirstSave(*side.list);
    }
  });
}

void FilePage::Open(const Side& side, void (FilePage::*enter)()) {
  std::optional<std::string> chosen;
  Reported([&] { chosen = Window().ExecuteOpenDialog1(); });
  if (!chosen) return;
  side.list->FileName = *chosen;
  LoadFileData(side);
  (this->*enter)();
}

void FilePage::Button8Click() {
  if (Window().Working()) return;
  Open(One(), &FilePage::Mko_ListView3Enter);
}

void FilePage::Button2Click() {
  if (Window().Working()) return;
  Open(Two(), &FilePage::Mko_ListView4Enter);
}

void FilePage::Save(const Side& side) {
  Reported([&] { Window().SaveViewFile(*side.list); });
  // The label follows the view's file name whatever the outcome, a write error included.
  side.path->setText(QString::fromStdString(side.list->FileName));
}

void FilePage::Button9Click() {
  if (Window().Working()) return;
  Save(One());
}

void FilePage::Button5Click() {
  if (Window().Working()) return;
  Save(Two());
}

// --- Copy and delete -------------------------------------------------------------------

void FilePage::Copy(const Side& source, const Side& target) {
  CardWindow& w = Window();
  const int blocks = w.CountSelectedBlocks(*source.list);
  if (blocks == 0) return;
  ProgressBar1->SetMax(blocks);
  ProgressBar1->SetPosition(0);
  ProgressBar2->SetPosition(0);
  Reported([&] { w.CopySelection(*target.list, *source.list); });
  ProgressBar1->SetPosition(0);
  ProgressBar2->SetPosition(0);
}

void FilePage::Button4Click() {
  if (Window().Working()) return;
  Copy(One(), Two());
}

void FilePage::Button3Click() {
  if (Window().Working()) return;
  Copy(Two(), One());
}

void FilePage::Button6Click() {
  CardWindow& w = Window();
  if (w.Working()) return;
  // Button3 enabled marks list 2 as the active list.
  const bool second = OwnEnabled(Button3);
  const Side target = second ? Two() : One();
  const std::string name = target.path->text().toStdString();
  if (!platform::messages().Confirm("Delete Data(s) in " + name)) return;
  if (w.CountSelectedBlocks(*target.list) == 0) return;
  Reported([&] { w.DeleteSelection(*target.list); });
  MakeActive(*target.list);
  if (target.list->count() == 0) {
    target.image->setVisible(false);
    target.title->clear();
  } else {
    w.FocusFirstSave(*target.list);
  }
  if (second) {
    Mko_ListView4Enter();
  } else {
    Mko_ListView3Enter();
  }
}

// --- Enter, Click and Change -----------------------------------------------------------

void FilePage::Enter(const Side& side, const Side& other) {
  const bool items = side.list->count() > 0;
  side.copy->setEnabled(items);
  other.copy->setEnabled(false);
  Button6->setEnabled(items);
  side.save->setEnabled(items);
  SetBold(side.title, true);
  SetBold(other.title, false);
}

void FilePage::Mko_ListView3Enter() { Enter(One(), Two()); }
void FilePage::Mko_ListView4Enter() { Enter(Two(), One()); }
void FilePage::Mko_ListView3Click() { Mko_ListView3Enter(); }
void FilePage::Mko_ListView4Click() { Mko_ListView4Enter(); }

void FilePage::Change(const Side& side) {
  side.save->setEnabled(true);
  TMko_ListView& list = *side.list;
  int first = -1;
  for (int i = 0; i < list.count(); ++i) {
    if (list.ItemSelected(i)) {
      first = i;
      break;
    }
  }
  if (first < 0) return;
  CardWindow& w = Window();
  // The timer is stopped while the icon is drawn; it runs again afterwards only if it ran
  // before, so a change in the middle of a load or a transfer does not start it early.
  QTimer& timer = w.AnimationTimer();
  const bool running = timer.isActive();
  timer.stop();
  const std::uint8_t entry = list.ItemEntry(first);
  w.SetShownEntry(side.shown, entry);
  side.title->setText(ShownTitle(list, entry));
  list.GetIconFrame(entry, 0, side.image->Picture());
  side.image->Repaint();
  if (running) timer.start();
  side.image->setVisible(true);
}

void FilePage::Mko_ListView3Change() { Change(One()); }
void FilePage::Mko_ListView4Change() { Change(Two()); }

// --- Progress --------------------------------------------------------------------------

void FilePage::Mko_ListView3FlameLooped() { ProgressBar2->StepIt(); }
void FilePage::Mko_ListView4FlameLooped() { ProgressBar2->StepIt(); }
void FilePage::Mko_ListView3BlockLooped() { ProgressBar1->StepIt(); }
void FilePage::Mko_ListView4BlockLooped() { ProgressBar1->StepIt(); }

}  // namespace gui
