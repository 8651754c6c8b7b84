#include "window/SearchPage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <optional>
#include <utility>
#include <vector>

#include "core/SaveSearch.h"
#include "platform/Messages.h"
#include "platform/SjisText.h"
#include "view/TMko_ListView.h"
#include "window/CommandGuards.h"
#include "window/FileSystemControls.h"
#include "window/HelpContext.h"
#include "window/PageLayout.h"
#include "window/SearchResultList.h"
#include "window/TRadioGroup.h"
#include "window/Tmko_m.h"

namespace gui {
namespace {

constexpr int kEditHeight = 21;
constexpr int kComboHeight = 22;
// Milliseconds between two rounds of event handling during a search: 20 repaints a second
// show the rows coming in smoothly, and the window answers within a moment. A repaint of the
// window with its result list costs a few milliseconds, so more of them would take a good part
// of a long search.
constexpr qint64 kEventInterval = 50;
constexpr int kEntriesPerLook = 16;

std::string FileBytes(const QString& text) { return QFile::encodeName(text).toStdString(); }

// The search string as the Shift-JIS bytes titles are made of. Nothing when the text holds a
// character that Shift-JIS (code page 932) has no bytes for: no title can hold it.
std::optional<std::string> ShiftJisBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  bool ascii = true;
  for (const char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return utf8.toStdString();

  std::string out;
  if (!platform::EncodeShiftJis(
          std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), out))
    return std::nullopt;
  return out;
}

template <typename Control>
Control* Place(Control* control, const char* name, int x, int y, int w, int h) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(x, y, w, h);
  SetHelpContext(control, SearchPage::kHelpContext);
  return control;
}

QPushButton* MakeButton(QWidget* page, const char* name, const QString& caption, int x, int y,
                        int w, int h) {
  auto* button = Place(new QPushButton(caption, page), name, x, y, w, h);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

SearchPage::SearchPage(Tmko_m& window, QWidget* parent) : QWidget(parent), window_(window) {
  setObjectName(QStringLiteral("FileSeach"));
  resize(632, 441);

  // The directory caption across the top.
  Label21 = layout::Label(this, "Label21", QStringLiteral("Target File List"), 8, 8);
  const int captionX = Label21->geometry().right() + 9;
  Label23 = layout::Label(this, "Label23", QString(), captionX, 8, 624 - captionX);

  // Left: the mask, the target file list, the tree walk.
  Label17 = layout::Label(this, "Label17", QStringLiteral("File Name(&N)"), 8, 28);
  Edit1 = Place(new QLineEdit(QStringLiteral("*.ps"), this), "Edit1", 8, 44, 200, kEditHeight);
  FileListBox1 = Place(new TFileListBox(this), "FileListBox1", 8, 72, 200, 174);
  FileListBox1->SetMask("*.ps");
  Button11 =
      MakeButton(this, "Button11", QStringLiteral("Search SubDirectry(&U)"), 8, 252, 200, 25);

  // Middle: directory, drive and file type.
  Label20 = layout::Label(this, "Label20", QStringLiteral("Directory(&D)"), 216, 28);
  DirectoryListBox1 = Place(new TDirectoryListBox(this), "DirectoryListBox1", 216, 44, 200, 145);
  Label18 = layout::Label(this, "Label18", QStringLiteral("Drive(&V):"), 216, 195);
  DriveComboBox1 = Place(new TDriveComboBox(this), "DriveComboBox1", 216, 211, 200, kComboHeight);
  Label19 = layout::Label(this, "Label19", QStringLiteral("File Type(&T):"), 216, 239);
  FilterComboBox1 = Place(new TFilterComboBox(QString::fromLatin1(kFilter), this),
                          "FilterComboBox1", 216, 255, 200, kComboHeight);

  // Right: where a hit opens, the search string and the commands.
  RadioGroup1 = new TRadioGroup(
      QStringLiteral("RadioGroup1"), QStringLiteral("Searched File Open Mode(&C)"),
      {QStringLiteral("MemCard&&PSFile Page"), QStringLiteral("PSFile&&PSFile Page - 1"),
       QStringLiteral("PSFile&&PSFile Page - 2")},
      1, this);
  Place(RadioGroup1, "RadioGroup1", 424, 28, 200, 84);
  RadioGroup1->SetItemIndex(0);
  Label22 = layout::Label(this, "Label22", QStringLiteral("Search String(&A)"), 424, 120);
  Edit2 = Place(new QLineEdit(QStringLiteral("*"), this), "Edit2", 424, 136, 200, kEditHeight);
  Button7 = MakeButton(this, "Button7", QStringLiteral("Search Start(&S)"), 424, 168, 200, 41);
  Button10 = MakeButton(this, "Button10", QStringLiteral("Open(&O)"), 424, 216, 200, 41);

  // Bottom: the hits.
  Label24 = layout::Label(this, "Label24", QStringLiteral("Search Result(&R)"), 8, 286);
  ListView1 = Place(new TSearchResultList(this), "ListView1", 8, 302, 616, 131);

  Label17->setBuddy(Edit1);
  Label18->setBuddy(DriveComboBox1);
  Label19->setBuddy(FilterComboBox1);
  Label20->setBuddy(DirectoryListBox1);
  Label22->setBuddy(Edit2);
  Label24->setBuddy(ListView1);

  // The links of the file-system controls: drive -> directory -> target list and caption, file
  // type -> target list.
  DriveComboBox1->SetDirList(DirectoryListBox1);
  DirectoryListBox1->SetDirLabel(Label23);
  DirectoryListBox1->SetFileList(FileListBox1);
  FilterComboBox1->SetFileList(FileListBox1);

  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  connect(FilterComboBox1, &TFilterComboBox::Change, this, [this] { FilterComboBox1Change(); });
  connect(Button7, &QPushButton::clicked, this, [this] { Reported([this] { Button7Click(); }); });
  connect(Edit2, &QLineEdit::returnPressed, this, [this] { Reported([this] { Button7Click(); }); });
  connect(Button10, &QPushButton::clicked, this, [this] { Reported([this] { Button10Click(); }); });
  connect(ListView1, &TSearchResultList::DblClick, this,
          [this] { Reported([this] { Button10Click(); }); });
  connect(Button11, &QPushButton::clicked, this, [this] { Reported([this] { Button11Click(); }); });
  connect(ListView1, &TSearchResultList::MouseDown, this, &SearchPage::ListView1MouseDown);

  SetTabChain({Edit1, DriveComboBox1, FilterComboBox1, DirectoryListBox1, FileListBox1, RadioGroup1,
               Edit2, Button7, Button10, Button11, ListView1});
}

QWidget* SearchPage::DefaultFocus() const { return Edit2; }

void SearchPage::Edit1Change() { FileListBox1->SetMask(FileBytes(Edit1->text())); }

void SearchPage::FilterComboBox1Change() { Edit1->setText(FilterComboBox1->Mask()); }

void SearchPage::Button7Click() {
  Tmko_m& w = window_;
  if (w.Working() || w.Busy()) return;
  // Nothing to search: nothing at all, not even a message.
  const std::vector<std::string> entries = FileListBox1->Entries();
  if (entries.empty()) return;

  // The rows of the last search go, and its title sort with them.
  ListView1->Clear();
  {
    const Tmko_m::WorkScope work(w);
    const BusyScope busy(w, BusyKind::Search);
    // A search string with a character Shift-JIS cannot write matches no title; the files are
    // read all the same, so that the loader reports the ones it cannot read.
    const std::optional<std::string> search = ShiftJisBytes(Edit2->text());
    core::SearchHooks hooks;
    hooks.onHit = [this, &search](const core::SearchHit& hit) {
      if (search) ListView1->AddRow(hit.title, hit.file);
    };
    // Pending events are handled after an entry once kEventInterval has passed since the start
    // or the last time: often enough that the window repaints and answers at once, without
    // spending the search on looking for events between entries that come microseconds apart,
    // or on repainting the window after every row. A search over within one interval is shown
    // by the repaint that follows it.
    // The clock is looked at after every kEntriesPerLook entries only (a file's worth). The
    // rows found since the last round are handed to the result list just before it, so that
    // the round's repaint shows them and moves the scroll bar (the list itself hears of them
    // only when an event reaches it).
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    hooks.processEvents = [this, &sinceEvents, entries = 0]() mutable {
      if (++entries % kEntriesPerLook != 0 || sinceEvents.elapsed() < kEventInterval) return;
      ListView1->ShowAddedRows();
      QCoreApplication::processEvents();
      sinceEvents.start();
    };
    // The temporary accessor lives inside SearchFiles and is freed on every way out;
    // an error that ends the search early still leaves the busy state before it goes on to
    // the event loop's error box.
    core::SearchFiles(entries, DirectoryListBox1->Directory(), search.value_or(std::string()),
                      hooks, kReadAheadThreads);
  }
  if (ListView1->RowCount() == 0) platform::messages().Plain("Title Not Matched");
}

void SearchPage::Button10Click() {
  Tmko_m& w = window_;
  if (w.Working() || w.Busy()) return;
  const std::optional<std::string> entry = ListView1->SelectedEntry();
  if (!entry) return;
  // The animation runs again however the load ends.
  const TimerStopped timer(*w.Timer1);
  const std::string path = platform::EntryPath(DirectoryListBox1->Directory(), *entry);
  switch (RadioGroup1->ItemIndex()) {
    case 0:
      w.TabSet1->setCurrentIndex(0);
      w.Mko_ListView2()->FileName = path;
      w.LoadPageFileData();
      break;
    case 1:
      w.TabSet1->setCurrentIndex(1);
      w.Mko_ListView3()->FileName = path;
      w.LoadFileData1();
      break;
    case 2:
      w.TabSet1->setCurrentIndex(1);
      w.Mko_ListView4()->FileName = path;
      w.LoadFileData2();
      break;
    default:
      break;
  }
}

void SearchPage::Button11Click() {
  if (window_.Working() || window_.Busy()) return;
  const Hourglass hourglass;
  FileListBox1->Clear();
  std::string dir = DirectoryListBox1->Directory();
  if (dir.empty() || dir.back() != '/') dir += '/';
  // The walk hands the files out in the list's order, so the list needs no sort of its own.
  std::vector<std::string> found;
  platform::SortedTreeWalk walk(dir, FileBytes(Edit1->text()));
  for (std::string entry; walk.Next(entry);) found.push_back(std::move(entry));
  FileListBox1->AddFoundEntries(std::move(found));
  Label23->clear();
}

void SearchPage::ListView1MouseDown(Qt::MouseButton button) {
  if (button == Qt::RightButton) ListView1->SortByTitle();
}

}  // namespace gui
