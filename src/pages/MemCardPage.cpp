#include "pages/MemCardPage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <string>
#include <string_view>

#include "card/SaveTitle.h"
#include "card/TMko_F_Ac.h"
#include "core/WriteHistory.h"
#include "pages/Tselfunc_win.h"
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

// A save title for display: trimmed (card/SaveTitle.h), decoded.
QString DisplayTitle(std::string_view title) {
  return QString::fromStdString(platform::DecodeShiftJis(card::TrimmedTitle(title)));
}

void SetBold(QLabel& label, bool bold) {
  QFont font = label.font();
  font.setBold(bold);
  label.setFont(font);
}

// An empty popup menu; the menus fill it and make it pop up on its list's context-menu request.
QMenu* PopupMenu(QWidget* page, const char* name) {
  auto* menu = new QMenu(page);
  menu->setObjectName(QString::fromLatin1(name));
  return menu;
}

}  // namespace

MemCardPage::MemCardPage(CardWindow& window, QWidget* parent) : QWidget(parent), window_(window) {
  using namespace layout;
  setObjectName(QStringLiteral("M_F"));
  resize(kPageWidth, kPageHeight);

  Label2 = Label(this, "Label2", QStringLiteral("PS MemoryCard(&C)"), 8, 8, 0);
  Image1 = Image(this, "Image1", 16, 24, 32, 32);
  Label4 = TextLabel(this, "Label4", 56, 40, 417);
  Mko_ListView1 = ListView(this, "Mko_ListView1", 8, 56, kHelpContext);
  // ANtUse before JobType: the card accessor is created with it.
  Mko_ListView1->ANtUse = false;
  Mko_ListView1->SetJobType(core::jtMemCard);
  Label2->setBuddy(Mko_ListView1);

  Label3 = Label(this, "Label3", QStringLiteral("PS File Data(&I)"), 8, 208, 0);
  Label27 = PathLabel(this, "Label27", *Label3, 96, 377);
  Image2 = Image(this, "Image2", 16, 224, 31, 31);
  Label5 = TextLabel(this, "Label5", 56, 240, 417);
  Mko_ListView2 = ListView(this, "Mko_ListView2", 8, 256, kHelpContext);
  Label3->setBuddy(Mko_ListView2);

  MemCard_Acc =
      Button(this, "MemCard_Acc", QStringLiteral("MemCard Access(&M)"), 8, true, kHelpContext);
  File_Open = Button(this, "File_Open", QStringLiteral("File Open(&O)"), 64, true, kHelpContext);
  File_Save = Button(this, "File_Save", QStringLiteral("File Save(&S)"), 120, false, kHelpContext);
  MtoF = Button(this, "MtoF", QStringLiteral("Copy M→F(&D)"), 176, false, kHelpContext);
  FtoM = Button(this, "FtoM", QStringLiteral("Copy F→M(&U)"), 232, false, kHelpContext);
  alcopyb = Button(this, "alcopyb", QStringLiteral("All Copy(&A)"), 288, false, kHelpContext);
  Delb = Button(this, "Delb", QStringLiteral("Delete(&L)"), 344, false, kHelpContext);

  ProBar1 = ProgressBar(this, "ProBar1", 8, 398, 0);
  ProBar2 = ProgressBar(this, "ProBar2", 320, 398, 64);

  PopupMenu1 = PopupMenu(this, "PopupMenu1");
  PopupMenu2 = PopupMenu(this, "PopupMenu2");

  SetTabChain(
      {MemCard_Acc, Mko_ListView1, Mko_ListView2, File_Open, File_Save, MtoF, FtoM, alcopyb, Delb});

  connect(MemCard_Acc, &QPushButton::clicked, this, &MemCardPage::MemCard_AccClick);
  connect(File_Open, &QPushButton::clicked, this, &MemCardPage::File_OpenClick);
  connect(File_Save, &QPushButton::clicked, this, &MemCardPage::File_SaveClick);
  connect(MtoF, &QPushButton::clicked, this, &MemCardPage::MtoFClick);
  connect(FtoM, &QPushButton::clicked, this, &MemCardPage::FtoMClick);
  connect(alcopyb, &QPushButton::clicked, this, &MemCardPage::alcopybClick);
  connect(Delb, &QPushButton::clicked, this, &MemCardPage::DelbClick);

  connect(Mko_ListView1, &TMko_ListView::OnChange, this, &MemCardPage::Mko_ListView1Change);
  connect(Mko_ListView2, &TMko_ListView::OnChange, this, &MemCardPage::Mko_ListView2Change);
  Mko_ListView1->OnFlameLooped = [this](core::CardCore&) { Mko_ListView1FlameLooped(); };
  Mko_ListView2->OnFlameLooped = [this](core::CardCore&) { Mko_ListView2FlameLooped(); };
  Mko_ListView1->OnBlockLooped = [this](core::CardCore&) { Mko_ListView1BlockLooped(); };
  Mko_ListView2->OnBlockLooped = [this](core::CardCore&) { Mko_ListView2BlockLooped(); };

  // Clicks anywhere in a list (on an item or not) run its Click handler.
  Mko_ListView1->viewport()->installEventFilter(this);
  Mko_ListView2->viewport()->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

QWidget* MemCardPage::DefaultFocus() const { return MemCard_Acc; }

bool MemCardPage::Refused() const { return window_.Working() || window_.Busy(); }

// --- Focus and clicks -----------------------------------------------------------------------

void MemCardPage::FocusChanged(QWidget* now) {
  // The focus leaving the window (a message box, a dialog, another program) or leaving every
  // control (the busy state disables the pages) does not change the active control, so its
  // return runs no Enter handler.
  if (now == nullptr || now->window() != window()) return;
  if (now == active_) return;
  active_ = now;
  if (now == Mko_ListView1) Mko_ListView1Enter();
  if (now == Mko_ListView2) Mko_ListView2Enter();
}

void MemCardPage::MakeActive(TMko_ListView& list) {
  const bool moves = active_ != &list;
  active_ = &list;
  list.setFocus(Qt::OtherFocusReason);
  if (moves) EnterList(list);
}

void MemCardPage::EnterList(const TMko_ListView& list) {
  if (&list == Mko_ListView1) Mko_ListView1Enter();
  if (&list == Mko_ListView2) Mko_ListView2Enter();
}

bool MemCardPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == Mko_ListView1->viewport()) Mko_ListView1Click();
    if (watched == Mko_ListView2->viewport()) Mko_ListView2Click();
  }
  return QWidget::eventFilter(watched, event);
}

// --- Loading ----------------------------------------------------------------------------------

void MemCardPage::MemCard_AccClick() {
  if (Refused()) return;
  Reported([&] {
    const CardWindow::WorkScope work(window_);
    // The window's events go on while the card is read (a reader's greeting may take seconds).
    const WaitCursor busy;
    MtoF->setEnabled(false);
    const TimerStopped timer(window_.AnimationTimer());
    // A failed read is reported by the view; the list keeps what it showed.
    if (Mko_ListView1->LoadContents()) {
      MakeActive(*Mko_ListView1);
      window_.FocusFirstSave(*Mko_ListView1);
    }
  });
}

void MemCardPage::LoadPageFileData() {
  Reported([&] {
    const CardWindow::WorkScope work(window_);
    FtoM->setEnabled(false);
    const TimerStopped timer(window_.AnimationTimer());
    if (Mko_ListView2->LoadContents()) {
      Label27->setText(QString::fromStdString(Mko_ListView2->FileName));
      MakeActive(*Mko_ListView2);
      window_.FocusFirstSave(*Mko_ListView2);
    }
  });
}

void MemCardPage::File_OpenClick() {
  if (Refused()) return;
  Reported([&] {
    const CardWindow::WorkScope work(window_);
    const std::optional<std::string> chosen = window_.ExecuteOpenDialog1();
    if (!chosen) return;
    Mko_ListView2->FileName = *chosen;
    LoadPageFileData();
    Mko_ListView2Enter();
  });
}

void MemCardPage::File_SaveClick() {
  if (Refused()) return;
  Reported([&] { window_.SaveViewFile(*Mko_ListView2); });
  // The label follows the view's file name whatever the outcome, a write error included.
  Label27->setText(QString::fromStdString(Mko_ListView2->FileName));
}

// --- Copies -----------------------------------------------------------------------------------

void MemCardPage::CopyBetween(TMko_ListView& target, TMko_ListView& source) {
  const int blocks = window_.CountSelectedBlocks(source);
  if (blocks == 0) return;
  ProBar1->SetMax(blocks);
  ProBar1->SetPosition(0);
  ProBar2->SetPosition(0);
  const OnExit clearBars([this] {
    ProBar1->SetPosition(0);
    ProBar2->SetPosition(0);
  });
  window_.CopySelection(target, source);
}

void MemCardPage::MtoFClick() {
  if (Refused()) return;
  Reported([&] { CopyBetween(*Mko_ListView2, *Mko_ListView1); });
}

void MemCardPage::FtoMClick() {
  if (Refused()) return;
  Reported([&] { CopyBetween(*Mko_ListView1, *Mko_ListView2); });
}

void MemCardPage::alcopybClick() {
  if (Refused()) return;
  Reported([&] {
    const CardWindow::WorkScope work(window_);
    int answer = Tselfunc_win::kCancel;
    if (auto* dialog = qobject_cast<Tselfunc_win*>(window_.SelectFunctionDialog())) {
      dialog->Mtofb->setEnabled(Mko_ListView1->count() > 0);
      dialog->Ftomb->setEnabled(Mko_ListView2->count() > 0);
      dialog->canb->setEnabled(true);
      answer = dialog->ShowModal();
    }

    // The bars go back to 0, then the busy state is left, on every way out.
    const BusyScope busy(window_, BusyKind::AllCopy);
    ProBar1->SetMax(card::kBlockCount);
    ProBar1->SetPosition(0);
    ProBar2->SetPosition(0);
    const OnExit clearBars([this] {
      ProBar1->SetPosition(0);
      ProBar2->SetPosition(0);
    });
    if (answer == Tselfunc_win::kCardToFile) Mko_ListView2->CopyAllFrom(*Mko_ListView1);
    if (answer == Tselfunc_win::kFileToCard) AllCopyOntoTheCard();
  });
}

// All Copy onto the card is recorded in the write history: the whole card is read first, the
// bars stepping once through, then written.
void MemCardPage::AllCopyOntoTheCard() {
  const auto recorder = window_.RecordCommand("all copy", Mko_ListView1);
  if (recorder) {
    // The card takes the file's image frame by frame, each where it lies.
    if (const card::TMko_F_Ac* file = Mko_ListView2->FileAccessor())
      recorder->WillWrite(file->Image.Bytes());
    int frames = 0;
    const bool go = core::ReadFirstAsking(*recorder, nullptr, [&] {
      ++frames;
      ProBar2->SetPosition(frames % card::kFramesPerBlock);
      if (frames % card::kFramesPerBlock == 0) ProBar1->SetPosition(frames / card::kFramesPerBlock);
      QCoreApplication::processEvents();
    });
    ProBar1->SetPosition(0);
    ProBar2->SetPosition(0);
    if (!go) return;
  }
  const bool copied = Mko_ListView1->CopyAllFrom(*Mko_ListView2);
  if (recorder) recorder->Finish(copied ? "whole card replaced" : "failed part way: whole card");
}

// --- Delete -----------------------------------------------------------------------------------

void MemCardPage::DelbClick() {
  if (Refused()) return;
  Reported([&] {
    const CardWindow::WorkScope work(window_);
    const bool cardList = OwnEnabled(MtoF);
    TMko_ListView& target = cardList ? *Mko_ListView1 : *Mko_ListView2;
    const std::string name = cardList ? std::string("MemCard") : Label27->text().toStdString();
    if (!platform::messages().Confirm("Delete Data(s) in " + name)) return;
    const int blocks = window_.CountSelectedBlocks(target);
    if (blocks == 0) return;

    ProBar1->SetMax(blocks);
    ProBar1->SetPosition(0);
    {
      const OnExit clearBar([this] { ProBar1->SetPosition(0); });
      window_.DeleteSelection(target);
    }

    MakeActive(target);
    if (target.count() == 0) {
      (cardList ? Image1 : Image2)->setVisible(false);
      (cardList ? Label4 : Label5)->clear();
    } else {
      window_.FocusFirstSave(target);
    }
    EnterList(target);
  });
}

// --- Enter, Click and Change ------------------------------------------------------------------

void MemCardPage::Mko_ListView1Enter() {
  const bool items = Mko_ListView1->count() > 0;
  MtoF->setEnabled(items);
  FtoM->setEnabled(false);
  alcopyb->setEnabled(items && Mko_ListView1->ContentsAssigned());
  Delb->setEnabled(items);
  SetBold(*Label4, true);
  SetBold(*Label5, false);
}

void MemCardPage::Mko_ListView2Enter() {
  const bool items = Mko_ListView2->count() > 0;
  const bool cardAssigned = Mko_ListView1->ContentsAssigned();
  MtoF->setEnabled(false);
  FtoM->setEnabled(items && cardAssigned);
  alcopyb->setEnabled(items && cardAssigned);
  Delb->setEnabled(items);
  File_Save->setEnabled(items);
  SetBold(*Label5, true);
  SetBold(*Label4, false);
}

void MemCardPage::Mko_ListView1Click() { Mko_ListView1Enter(); }
void MemCardPage::Mko_ListView2Click() { Mko_ListView2Enter(); }

void MemCardPage::ShowSelected(TMko_ListView& list, int shownIndex, QLabel& title, TImage& image) {
  int first = -1;
  for (int i = 0; i < list.count() && first < 0; ++i)
    if (list.ItemSelected(i)) first = i;
  if (first < 0) return;

  // The timer is stopped while the icon is drawn; it runs again afterwards only if it ran
  // before, so a change in the middle of a load or a transfer does not start it early.
  QTimer& timer = window_.AnimationTimer();
  const bool running = timer.isActive();
  timer.stop();
  const std::uint8_t entry = list.ItemEntry(first);
  window_.SetShownEntry(shownIndex, entry);
  std::string text;
  list.EntryTitle(entry, text);
  title.setText(DisplayTitle(text));
  list.GetIconFrame(entry, 0, image.Picture());
  image.Repaint();
  if (running) timer.start();
  image.setVisible(true);
}

void MemCardPage::Mko_ListView1Change() { ShowSelected(*Mko_ListView1, 0, *Label4, *Image1); }

void MemCardPage::Mko_ListView2Change() {
  File_Save->setEnabled(true);
  ShowSelected(*Mko_ListView2, 1, *Label5, *Image2);
}

// --- Progress -------------------------------------------------------------------------------

void MemCardPage::Mko_ListView1FlameLooped() { ProBar2->StepIt(); }
void MemCardPage::Mko_ListView2FlameLooped() { ProBar2->StepIt(); }
void MemCardPage::Mko_ListView1BlockLooped() { ProBar1->StepIt(); }
void MemCardPage::Mko_ListView2BlockLooped() { ProBar1->StepIt(); }

}  // namespace gui
