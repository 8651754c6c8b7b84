#include "window/Tmko_m.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "platform/Messages.h"
#include "platform/qt/FocusMark.h"
#include "platform/qt/JapaneseFont.h"
#include "view/TMko_ListView.h"
#include "window/AboutBox.h"
#include "window/CardPages.h"
#include "window/CommandGuards.h"
#include "window/HelpContext.h"
#include "window/HelpWindow.h"
#include "window/OptionPage.h"
#include "window/ScreenPlacement.h"
#include "window/SearchPage.h"
#include "window/TImage.h"

namespace gui {
namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 480;
constexpr int kPageWidth = 632;
constexpr int kPageHeight = 441;
constexpr int kTabHeight = 16;

// The client area below the menu bar: the pages from the top, the tab strip along the bottom.
class ClientArea : public QWidget {
 public:
  explicit ClientArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ClientArea"));
  }
  QTabBar* tabs = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (tabs != nullptr) tabs->setGeometry(0, height() - kTabHeight, width(), kTabHeight);
  }
};

QAction* AddItem(QMenu* menu, const char* name, const QString& caption,
                 const QKeySequence& shortcut = {}) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  return action;
}

QMenu* AddMenu(QWidget* owner, QMenuBar* bar, const char* name, const QString& caption) {
  auto* menu = new QMenu(caption, owner);
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name));
  bar->addMenu(menu);
  return menu;
}

QMenu* AddSubmenu(QMenu* parent, const char* name, const QString& caption) {
  QMenu* menu = parent->addMenu(caption);
  menu->setObjectName(QString::fromLatin1(name));
  menu->menuAction()->setObjectName(QString::fromLatin1(name));
  return menu;
}

void AddSeparator(QMenu* menu, const char* name) {
  menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

bool CanTakeFocus(const QWidget* control, const QWidget* window) {
  return control != nullptr && control->window() == window && control->isEnabled() &&
         control->isVisibleTo(window) && control->focusPolicy() != Qt::NoFocus;
}

}  // namespace

Tmko_m::Tmko_m(const StartOptions& options, const CardPagesFactory& makePages, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      settings_(options.location) {
  setObjectName(QStringLiteral("mko_m"));
  setWindowTitle(QStringLiteral("Mekoru"));
  setFont(platform::JapaneseGothicFont(12));

  auto* client = new ClientArea(this);
  setCentralWidget(client);

  pages_ = makePages(*this, client);
  M_F = pages_->MemCardPanel();
  F_F = pages_->FilePanel();
  Option = new OptionPage(*pages_->List(0), client);

  // Made after the pages, so it comes after them in the tab order.
  TabSet1 = new QTabBar(client);
  TabSet1->setObjectName(QStringLiteral("TabSet1"));
  TabSet1->setShape(QTabBar::RoundedSouth);
  TabSet1->setDrawBase(false);
  TabSet1->setExpanding(false);
  TabSet1->setUsesScrollButtons(false);
  // Tabs hanging from the top edge of the strip, the chosen one joined to the page above.
  TabSet1->setStyleSheet(
      QStringLiteral("QTabBar::tab { height: 14px; padding: 0px 10px; margin-right: 2px;"
                     " border: 1px solid #7a7a7a; border-top: none; border-bottom-left-radius: 3px;"
                     " border-bottom-right-radius: 3px; background: #d8d8d8; color: #202020; }"
                     "QTabBar::tab:selected { background: #f4f4f4; margin-top: -1px; }"
                     "QTabBar::tab:disabled { color: #909090; }"));
  for (const char* caption : {"MemCard&&PSFile", "PsFile&&PsFile", "PSFile Search", "Option"})
    TabSet1->addTab(QString::fromLatin1(caption));
  TabSet1->setFixedHeight(kTabHeight);
  TabSet1->setAccessibleDescription(QStringLiteral("F1 : Show Help About Now Page"));
  client->tabs = TabSet1;
  connect(TabSet1, &QTabBar::currentChanged, this, &Tmko_m::TabSet1Change);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerInterval);
  connect(Timer1, &QTimer::timeout, this, &Tmko_m::Timer1Timer);

  help_ = new HelpWindow(this);
  BuildMenus();
  BuildCardMenus();

  // Alt+Q moves the focus to the tab strip; F1 opens the focused control's help topic.
  auto* altQ = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Q), this);
  altQ->setObjectName(QStringLiteral("AltQ"));
  connect(altQ, &QShortcut::activated, this,
          [this] { TabSet1->setFocus(Qt::ShortcutFocusReason); });
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
  f1->setObjectName(QStringLiteral("F1Help"));
  connect(f1, &QShortcut::activated, this, &Tmko_m::ShowControlHelp);

  FormCreate(options);
  Timer1->start();
}

Tmko_m::~Tmko_m() { Hourglass::SetArrow(); }

void Tmko_m::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  FileF1 = AddMenu(this, bar, "FileF1", QStringLiteral("File(&F)"));
  MemCardPSFile2 = AddSubmenu(FileF1, "MemCardPSFile2", QStringLiteral("MemCard&&PSFile"));
  MemCardAccess1 = AddItem(MemCardPSFile2, "MemCardAccess1", QStringLiteral("MemCard Access"),
                           QKeySequence(Qt::CTRL | Qt::Key_A));
  FileOpen1 = AddItem(MemCardPSFile2, "FileOpen1", QStringLiteral("File Open"),
                      QKeySequence(Qt::CTRL | Qt::Key_O));
  FileSave1 = AddItem(MemCardPSFile2, "FileSave1", QStringLiteral("File Save"),
                      QKeySequence(Qt::CTRL | Qt::Key_S));
  PsFilePsFile2 = AddSubmenu(FileF1, "PsFilePsFile2", QStringLiteral("PsFile&&PsFile"));
  FileOpen11 = AddItem(PsFilePsFile2, "FileOpen11", QStringLiteral("File Open 1"));
  FileOpen21 = AddItem(PsFilePsFile2, "FileOpen21", QStringLiteral("File Open 2"));
  FileSave11 = AddItem(PsFilePsFile2, "FileSave11", QStringLiteral("File Save 1"));
  FileSave21 = AddItem(PsFilePsFile2, "FileSave21", QStringLiteral("File Save 2"));
  AddSeparator(FileF1, "N1");
  Exit1 = AddItem(FileF1, "Exit1", QStringLiteral("Exit(&X)"), QKeySequence(Qt::CTRL | Qt::Key_X));
  connect(Exit1, &QAction::triggered, this, &Tmko_m::ExitX1Click);

  EditE1 = AddMenu(this, bar, "EditE1", QStringLiteral("Edit(&E)"));
  Copy5 = AddItem(EditE1, "Copy5", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
  Delete5 =
      AddItem(EditE1, "Delete5", QStringLiteral("Delete"), QKeySequence(Qt::CTRL | Qt::Key_D));

  Menu1 = AddMenu(this, bar, "Menu1", QStringLiteral("View(&V)"));
  MemCardPSFile1 = AddItem(Menu1, "MemCardPSFile1", QStringLiteral("MemCard&&PSFile"),
                           QKeySequence(Qt::CTRL | Qt::Key_M));
  PsFilePsFile1 = AddItem(Menu1, "PsFilePsFile1", QStringLiteral("PsFile&&PsFile"),
                          QKeySequence(Qt::CTRL | Qt::Key_P));
  PsFileSeach1 = AddItem(Menu1, "PsFileSeach1", QStringLiteral("PsFile Search"),
                         QKeySequence(Qt::CTRL | Qt::Key_E));
  Option1 = AddItem(Menu1, "Option1", QStringLiteral("Option"), QKeySequence(Qt::CTRL | Qt::Key_T));
  AddSeparator(Menu1, "N14");
  ShowIcon5 = AddItem(Menu1, "ShowIcon5", QStringLiteral("Show Icon"));
  ShowIcon5->setCheckable(true);
  ShowIcon5->setChecked(true);
  connect(Menu1, &QMenu::aboutToShow, this, &Tmko_m::Menu1Click);
  connect(MemCardPSFile1, &QAction::triggered, this, &Tmko_m::MemCardPSFile1Click);
  connect(PsFilePsFile1, &QAction::triggered, this, &Tmko_m::PsFilePsFile1Click);
  connect(PsFileSeach1, &QAction::triggered, this, &Tmko_m::PsFileSeach1Click);
  connect(Option1, &QAction::triggered, this, &Tmko_m::Option1Click);

  Help1 = AddMenu(this, bar, "Help1", QStringLiteral("Help(&H)"));
  NowPage1 =
      AddItem(Help1, "NowPage1", QStringLiteral("Now Page"), QKeySequence(Qt::CTRL | Qt::Key_N));
  HelpH1 = AddItem(Help1, "HelpH1", QStringLiteral("Help Contents"));
  AddSeparator(Help1, "N15");
  AboutMekoru1 = AddItem(Help1, "AboutMekoru1", QStringLiteral("About Mekoru"));
  connect(NowPage1, &QAction::triggered, this, &Tmko_m::NowPage1Click);
  connect(HelpH1, &QAction::triggered, this, &Tmko_m::HelpH1Click);
  connect(AboutMekoru1, &QAction::triggered, this, &Tmko_m::AboutMekoru1Click);

  for (std::size_t i = 0; i < ShowIcon.size(); ++i) {
    ShowIcon[i] = new QAction(QStringLiteral("Show Icon"), this);
    ShowIcon[i]->setObjectName(QStringLiteral("ShowIcon%1").arg(i + 1));
    ShowIcon[i]->setCheckable(true);
    ShowIcon[i]->setChecked(true);
  }
}

void Tmko_m::FormCreate(const StartOptions& options) {
  // 1. The help file beside the program.
  help_->SetHelpFile(QString::fromStdString(
      (std::filesystem::path(options.location.programDirectory) / HelpWindow::kFileName).string()));

  // 2. The settings file. A malformed address stops the read; it is reported the way the event
  // loop reports errors, and the start goes on with what was read and the defaults.
  Reported([&] { settings_.Read(*this, *Mko_ListView1()); });

  // 3. - 6.
  Hourglass::SetArrow();
  pages_->ClearShownTexts();
  TabSet1->setCurrentIndex(0);
  shownTab_ = 0;
  PageFocus.fill(nullptr);

  // 7. - 8.
  setFixedSize(kWindowWidth, kWindowHeight);
  // A position saved on a screen that is no longer there is brought onto the nearest screen:
  // here by the window's size, at the first show again by its frame, once the platform has
  // given it one (a window's position is that of its frame).
  savedPosition_ = pos();
  move(OnNearestScreen(frameGeometry(), ScreenAreas()));
  placedPosition_ = pos();
  for (QWidget* page : MadePages()) {
    if (page == nullptr) continue;
    page->setGeometry(0, 0, kPageWidth, kPageHeight);
    const bool first = page == pages_->Page(0);
    page->setVisible(first);
    page->setEnabled(first);
  }
  // The first focus is a button (as on the file and file page): it shows its focus mark from
  // the first show, not only after the first Tab.
  platform::ShowFocusMark(*this);
  pages_->FirstFocus()->setFocus(Qt::OtherFocusReason);

  // 9. An image file named on the command line goes into the file view of page 0.
  if (!options.imageFile.empty()) {
    Mko_ListView2()->FileName = options.imageFile;
    LoadPageFileData();
  }
}

TMko_ListView* Tmko_m::Mko_ListView1() const { return pages_->List(0); }
TMko_ListView* Tmko_m::Mko_ListView2() const { return pages_->List(1); }
TMko_ListView* Tmko_m::Mko_ListView3() const { return pages_->List(2); }
TMko_ListView* Tmko_m::Mko_ListView4() const { return pages_->List(3); }

SearchPage& Tmko_m::FileSeach() {
  if (fileSeach_ == nullptr) {
    // Made as every page the tab strip does not show is: hidden, disabled, in the page area,
    // below the tab strip.
    fileSeach_ = new SearchPage(*this, centralWidget());
    fileSeach_->setGeometry(0, 0, kPageWidth, kPageHeight);
    fileSeach_->stackUnder(TabSet1);
    fileSeach_->setVisible(false);
    fileSeach_->setEnabled(false);
  }
  return *fileSeach_;
}

QWidget* Tmko_m::Page(int n) {
  switch (n) {
    case 0:
      return pages_->Page(0);
    case 1:
      return pages_->Page(1);
    case 2:
      return &FileSeach();
    case 3:
      return Option;
    default:
      return nullptr;
  }
}

std::array<QWidget*, Tmko_m::kPageCount> Tmko_m::MadePages() const {
  return {pages_->Page(0), pages_->Page(1), fileSeach_, Option};
}

QWidget* Tmko_m::DefaultFocus(int n) const {
  switch (n) {
    case 0:
    case 1:
      return pages_->DefaultFocus(n);
    case 2:
      return fileSeach_ != nullptr ? fileSeach_->DefaultFocus() : nullptr;
    case 3:
      return Option->DefaultFocus();
    default:
      return nullptr;
  }
}

QWidget* Tmko_m::ActiveControl() const {
  QWidget* focused = focusWidget();
  if (focused == nullptr && busyFocus_) return busyFocus_;
  return focused;
}

void Tmko_m::ShowPage(int n) {
  // 1. The Option page shows the applied settings.
  Option->ShowSettings();

  // 2. Remember the focus of the page the tab strip shows.
  if (shownTab_ >= 0 && shownTab_ < kPageCount)
    PageFocus[static_cast<std::size_t>(shownTab_)] = ActiveControl();

  // 3. Page n alone, with its focus. The focus moves before the other pages are hidden, so
  // that it never passes through a control of some other page on the way.
  QWidget* page = Page(n);
  if (page == nullptr) return;
  page->setEnabled(true);
  page->setVisible(true);
  QWidget* target = PageFocus[static_cast<std::size_t>(n)];
  // A remembered control that can no longer take the focus (disabled or hidden since) gives
  // way to the page's default control.
  if (!CanTakeFocus(target, this)) target = DefaultFocus(n);
  if (target != nullptr) target->setFocus(Qt::OtherFocusReason);
  for (QWidget* other : MadePages()) {
    if (other == page || other == nullptr) continue;
    other->setVisible(false);
    other->setEnabled(false);
  }
  EditE1->menuAction()->setEnabled(n == 0 || n == 1);
}

bool Tmko_m::Busy() const { return !OwnEnabled(TabSet1); }

void Tmko_m::EnterBusy(BusyKind kind) {
  busyFocus_ = ActiveControl();
  const auto disableTabAndPages = [this] {
    TabSet1->setEnabled(false);
    for (QWidget* page : MadePages())
      if (page != nullptr) page->setEnabled(false);
  };
  switch (kind) {
    case BusyKind::Transfer:
      Timer1->stop();
      Hourglass::SetHourglass();
      disableTabAndPages();
      break;
    case BusyKind::AllCopy:
      disableTabAndPages();
      Timer1->stop();
      Hourglass::SetHourglass();
      break;
    case BusyKind::Search:
      disableTabAndPages();
      Hourglass::SetHourglass();
      break;
  }
}

void Tmko_m::LeaveBusy(BusyKind kind) {
  switch (kind) {
    case BusyKind::Transfer:
      Timer1->start();
      Hourglass::SetArrow();
      TabSet1->setEnabled(true);
      ShowPage(TabSet1->currentIndex());
      break;
    case BusyKind::AllCopy:
      TabSet1->setEnabled(true);
      ShowPage(TabSet1->currentIndex());
      Timer1->start();
      Hourglass::SetArrow();
      break;
    case BusyKind::Search:
      TabSet1->setEnabled(true);
      ShowPage(TabSet1->currentIndex());
      Hourglass::SetArrow();
      break;
  }
  busyFocus_ = nullptr;
}

void Tmko_m::LoadPageFileData() { pages_->LoadPageFileData(); }
void Tmko_m::LoadFileData1() { pages_->LoadFileData1(); }
void Tmko_m::LoadFileData2() { pages_->LoadFileData2(); }

void Tmko_m::TabSet1Change(int newIndex) {
  // The tab strip already shows newIndex; ShowPage is to remember the focus of the page left.
  ShowPage(newIndex);
  shownTab_ = newIndex;
}

void Tmko_m::SelectTab(int index) {
  // While an operation runs the pages stay as they are: a page switch would enable a page in
  // the middle of the operation.
  if (Busy()) return;
  if (TabSet1->currentIndex() != index) TabSet1->setCurrentIndex(index);
}

void Tmko_m::MemCardPSFile1Click() { SelectTab(0); }
void Tmko_m::PsFilePsFile1Click() { SelectTab(1); }
void Tmko_m::PsFileSeach1Click() { SelectTab(2); }
void Tmko_m::Option1Click() { SelectTab(3); }

void Tmko_m::Timer1Timer() {
  switch (TabSet1->currentIndex()) {
    case 0:
      AnimateView(*Mko_ListView1(), ShownEntry[0], ShownFrame[0], pages_->Picture(0));
      AnimateView(*Mko_ListView2(), ShownEntry[1], ShownFrame[1], pages_->Picture(1));
      break;
    case 1:
      AnimateView(*Mko_ListView3(), ShownEntry[2], ShownFrame[2], pages_->Picture(2));
      AnimateView(*Mko_ListView4(), ShownEntry[3], ShownFrame[3], pages_->Picture(3));
      break;
    default:
      break;
  }
}

void Tmko_m::AnimateView(TMko_ListView& view, int shownEntry, std::int32_t& frame,
                         TImage& picture) {
  if (view.count() == 0 || shownEntry < 1 || shownEntry > card::kEntryCount) return;
  const auto entry = static_cast<std::uint8_t>(shownEntry);
  const int count = view.IconFrameCount(entry);
  if (count <= 0) return;
  // The counter is brought within the count before it is advanced, so it cannot overflow and
  // always ends within 0..count-1.
  int current = frame % count;
  if (current < 0) current += count;
  frame = (current + 1) % count;
  view.GetIconFrame(entry, frame, picture.Picture());
  picture.Repaint();
}

void Tmko_m::Menu1Click() {
  ShowIcon5->setEnabled(false);
  const int list = pages_->ShowIconList(TabSet1->currentIndex(), ActiveControl());
  if (list < 0 || list >= kPageCount) return;
  QAction* source = ShowIcon[static_cast<std::size_t>(list)];
  ShowIcon5->setChecked(source->isChecked());
  ShowIcon5->setEnabled(true);
}

void Tmko_m::ExitX1Click() { close(); }

void Tmko_m::NowPage1Click() {
  const int page = TabSet1->currentIndex();
  if (page >= 0 && page < kPageCount) help_->ShowContext(kPageHelp[static_cast<std::size_t>(page)]);
}

void Tmko_m::HelpH1Click() { help_->ShowContents(); }

void Tmko_m::AboutMekoru1Click() {
  TOKBottomDlg about(this, Mko_ListView1()->ANtUse);
  about.exec();
}

void Tmko_m::ShowControlHelp() {
  if (const int context = HelpContextOf(ActiveControl()); context > 0) help_->ShowContext(context);
}

void Tmko_m::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!savedPosition_) return;
  if (pos() == placedPosition_)
    move(OnNearestScreen(QRect(*savedPosition_, frameGeometry().size()), ScreenAreas()));
  savedPosition_.reset();
}

void Tmko_m::keyPressEvent(QKeyEvent* event) {
  // Return works the focused button of a page, the one its focus mark shows: a button outside a
  // dialog does not take the key itself.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (auto* button = qobject_cast<QPushButton*>(focusWidget());
        button != nullptr && button->isEnabled()) {
      event->accept();
      button->click();
      return;
    }
  }
  QMainWindow::keyPressEvent(event);
}

void Tmko_m::closeEvent(QCloseEvent* event) {
  // 1. Never while an operation runs.
  if (Busy()) {
    event->ignore();
    return;
  }
  // 2. - 3.
  if (!platform::messages().Confirm("End of Operation,O.K ?")) {
    event->ignore();
    return;
  }
  Settings::Snapshot values;
  values.mainWindow = pos();
  // Without a Select Function dialog (it is made by the program's start) its position is
  // written back as the settings file holds it.
  values.selectDialog =
      selfunc_win_ ? selfunc_win_->pos() : ReadSelFormPosition(settings_.Location());
  values.memInf = &Mko_ListView1()->MemInf();
  values.portDevice = Mko_ListView1()->PortDevice;
  settings_.Write(values);
  // 4. Closing the main window ends the program; the help window goes with it.
  help_->close();
  event->accept();
}

}  // namespace gui
