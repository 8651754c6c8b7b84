// The Qt half of the platform layer, run on the offscreen platform.
#include <gtest/gtest.h>

#include <link.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "platform/qt/Application.h"
#include "platform/qt/BitmapImage.h"
#include "platform/qt/JapaneseFont.h"
#include "platform/qt/QtFileDialogs.h"
#include "platform/qt/QtMessages.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

using platform::BoxKind;

// QEvent::User is where Qt's range for application events begins, so this value cannot clash with
// a built-in event type. Probe tells its own events from ordinary QObject ones by this number
// alone.
const QEvent::Type kProbeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// Runs its action for every probe event it receives.
class Probe : public QObject {
 public:
  std::function<void()> action;
  int received = 0;

  // The count goes up before the action runs, so an action can read received as the number of the
  // current event, starting at 1, and an event whose action throws is still counted. A throw skips
  // the final return true, which is how the tests tell a failed event from a handled one by the
  // result of sendEvent.
  bool event(QEvent* e) override {
    if (e->type() != kProbeEvent) return QObject::event(e);
    ++received;
    if (action) action();
    return true;
  }
};

class QtLayer : public ::testing::Test {
 protected:
  // Qt allows one application object at a time, so the tests share this one instead of making
  // their own. A test that destroys it has to call this again before it ends.
  static void SetUpTestSuite() {
    app_ = std::make_unique<platform::Application>(argc_, argv_, QStringLiteral("Mekoru R/W"));
  }
  static void TearDownTestSuite() { app_.reset(); }

  // Runs fn on the modal widget of type T as soon as one is shown (from inside its own event
  // loop). fn must close it. If none appears, fails and closes whatever is modal.
  template <typename T>
  static void WhenModal(std::function<void(T*)> fn, int tries = 500) {
    // WhenModal has to be called before the call that opens the dialog, because that call blocks
    // until the dialog closes. The zero timer fires later, from the dialog's own event loop. fn is
    // captured by copy, so the callable outlives this function, but whatever fn itself holds by
    // reference must last until the timer has run.
    QTimer::singleShot(0, [fn, tries] {
      if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
        fn(widget);
      } else if (tries > 0) {
        // Each retry is a fresh zero timer rather than a loop, so control returns to Qt between
        // looks and the dialog gets its chance to appear. The default of 500 allows 501 looks,
        // counting the one made with tries at 0.
        WhenModal<T>(fn, tries - 1);
      } else {
        ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " appeared";
        // Closing the unexpected widget ends its event loop, so the blocked test goes on to report
        // the failure instead of hanging.
        if (QWidget* other = QApplication::activeModalWidget()) other->close();
      }
    });
  }

  // Qt goes on referring to argc and argv after the constructor returns, so they are static
  // members that last as long as app_. As in main, the argument array ends with a null pointer
  // that argc does not count.
  static inline int argc_ = 1;
  static inline char arg0_[] = "test_platform";
  static inline char* argv_[] = {arg0_, nullptr};
  static inline std::unique_ptr<platform::Application> app_;
};

TEST_F(QtLayer, ErrorThrownByAnEventHandlerIsShownAndTheProgramCarriesOn) {
  testsupport::ScriptedMessages boxes;
  Probe probe;
  probe.action = [] { throw platform::IoError::FromErrno(ENOENT, "/nowhere/card.ps"); };
  boxes.Expect(BoxKind::Error, "No such file or directory: /nowhere/card.ps");
  QEvent first(kProbeEvent);
  // The exception does not come out of sendEvent: it is caught on the way, shown as a box, and the
  // event is answered as false.
  EXPECT_FALSE(QCoreApplication::sendEvent(&probe, &first));
  boxes.ExpectDone();

  probe.action = nullptr;
  QEvent second(kProbeEvent);
  EXPECT_TRUE(QCoreApplication::sendEvent(&probe, &second));
  EXPECT_EQ(probe.received, 2);
  // Still one box, the one for the first event: the second ran without an action and added none.
  EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST_F(QtLayer, EventLoopReportsEachKindOfErrorInTurn) {
  testsupport::ScriptedMessages boxes;
  Probe probe;
  // received has already been raised when the action runs, so the first posted event takes case 1
  // and the fourth reaches default and throws nothing. Between them the three throws cover two of
  // the platform's own error types and a plain standard exception.
  probe.action = [&probe] {
    switch (probe.received) {
      case 1:
        throw platform::ConvertError("'$12G' is not a valid integer value");
      case 2:
        throw std::runtime_error("something else");
      case 3:
        throw platform::IoError::FromErrno(EACCES, "Mekoru.ini");
      default:
        break;
    }
  };
  // The event queue takes ownership of posted events and deletes them, so they must come from new,
  // unlike the stack events passed to sendEvent.
  for (int i = 0; i < 4; ++i) QCoreApplication::postEvent(&probe, new QEvent(kProbeEvent));
  boxes.Expect(BoxKind::Error, "'$12G' is not a valid integer value");
  boxes.Expect(BoxKind::Error, "something else");
  boxes.Expect(BoxKind::Error, "Permission denied: Mekoru.ini");
  // Delivers all four queued events in this one call, limited to this receiver and type, so no
  // event loop has to run. An error that escaped from one event would keep the later ones from
  // arriving.
  QCoreApplication::sendPostedEvents(&probe, kProbeEvent);
  EXPECT_EQ(probe.received, 4) << "events after a failed one are still delivered";
}

TEST_F(QtLayer, MessageBoxesHaveTheirIconButtonsAndTitle) {
  const struct {
    BoxKind kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    // What Show must return after press is clicked: true for Ok and Yes, false for No. The two
    // kinds that ask a question appear twice, once for each answer.
    bool answer;
  } cases[] = {
      {BoxKind::Error, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, true},
      {BoxKind::Information, QMessageBox::Information, QMessageBox::Ok, QMessageBox::Ok, true},
      {BoxKind::Retry, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes, true},
      {BoxKind::Retry, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::No, false},
      {BoxKind::Confirm, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
       false},
      {BoxKind::Confirm, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes, true},
      {BoxKind::Plain, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, true},
  };
  platform::QtMessages messages(app_->Title());
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::BoxKindName(c.kind));
    // Capturing c by reference works because Show does not return until the box is closed, so the
    // lambda runs within the same turn of the loop.
    WhenModal<QMessageBox>([&c](QMessageBox* box) {
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Mekoru R/W"));
      EXPECT_EQ(box->text(), QStringLiteral("Delete Data(s) in card.ps"));
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->standardButtons(), c.buttons);
      // The focused default button shows its focus mark from the start.
      EXPECT_TRUE(box->testAttribute(Qt::WA_KeyboardFocusChange));
      // Where there is a choice, Enter must mean Yes and Escape must mean No. The boxes with a
      // lone Ok button skip these checks.
      if (c.buttons & QMessageBox::Yes) {
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                  box->button(QMessageBox::Yes));
        EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
      }
      // The click closes the box and so lets Show return, as WhenModal demands of its callback.
      box->button(c.press)->click();
    });
    EXPECT_EQ(messages.Show(c.kind, "Delete Data(s) in card.ps"), c.answer);
  }
}

TEST_F(QtLayer, InstalledServicesAreTheQtOnesUntilTheApplicationGoes) {
  // Kept as an address, so that the check after the reset proves the very same object is back, not
  // just another of its type.
  platform::Messages* const before = &platform::messages();
  app_->InstallQtServices();
  // The cast gives null if the installed service is of any other type.
  EXPECT_NE(dynamic_cast<platform::QtMessages*>(&platform::messages()), nullptr);
  EXPECT_NE(dynamic_cast<platform::QtFileDialogs*>(&platform::fileDialogs()), nullptr);
  app_.reset();
  EXPECT_EQ(&platform::messages(), before);
  // With the application gone, the file dialog service answers that nothing was chosen, without
  // needing a dialog to be closed.
  EXPECT_EQ(platform::fileDialogs().OpenFile("", "", ""), std::nullopt);
  // The tests that follow in this process use app_, so it has to be made again here.
  SetUpTestSuite();
}

TEST_F(QtLayer, OpenDialogOffersTheFiltersAndAnswersTheChosenFile) {
  testsupport::TempDir dir;
  const std::string card = dir.File("card.ps");
  // The dialog takes existing files only, so the file must be on disk before it is selected.
  platform::WriteFileAtomically(card, std::string_view("x"));
  // The text is a row of label and pattern pairs split by bars. Its eight parts make four filters,
  // and the dialog is expected to show just the labels.
  const std::string filter =
      "PS Files (*.ps)|*.ps|PS Files (*.mko)|*.mko|PSX Files (*.psx)|*.psx|All Files(*.*)|*.*";
  platform::QtFileDialogs dialogs;

  WhenModal<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Open"));
    EXPECT_EQ(d->nameFilters(), (QStringList{"PS Files (*.ps)", "PS Files (*.mko)",
                                             "PSX Files (*.psx)", "All Files(*.*)"}));
    // A native dialog would not be a Qt widget tree that the test can inspect and drive.
    EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);  // only a file that exists is taken
    EXPECT_EQ(QDir(d->directory()).canonicalPath(), QString::fromStdString(dir.Path()));
    d->selectFile(QString::fromStdString(card));
    // accept is virtual, so the call through the base class still runs QFileDialog's own version,
    // with its checks on the selected file.
    static_cast<QDialog*>(d)->accept();  // public in QDialog
  });
  EXPECT_EQ(dialogs.OpenFile("", filter, dir.Path()), card);

  WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
  // Cancelling gives nullopt, which a caller can tell apart from any path. This time the starting
  // place is a file, not a directory.
  EXPECT_EQ(dialogs.OpenFile("Pick", filter, card), std::nullopt);
}

// The names the dialog lists in its directory once it has read them (sorted).
std::vector<std::string> Listed(QFileDialog& dialog) {
  // The model is the dialog's own, found among its children. Without one the list stays empty, and
  // the callers' comparisons fail.
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (model == nullptr) return {};
  const QModelIndex root = model->index(dialog.directory().absolutePath());
  std::vector<std::string> names;
  QElapsedTimer clock;
  clock.start();
  // The model reads the directory in the background and reports through events, so they must be
  // processed while waiting. The loop ends once there are names and nothing more to fetch, or
  // after five seconds; a directory with no matching names therefore takes the full wait.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Each pass reads the rows afresh, otherwise names seen earlier would be added twice.
    names.clear();
    for (int row = 0; row < model->rowCount(root); ++row)
      names.push_back(model->index(row, 0, root).data().toString().toStdString());
  } while ((names.empty() || model->canFetchMore(root)) && clock.elapsed() < 5000);
  // The order is by byte value, so capitals come first: README stands before card.ps in the
  // expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The every-file filter of both dialogs lists the files whose names have no dot as well.
TEST_F(QtLayer, EveryFileFilterListsFilesWithoutAnExtension) {
  testsupport::TempDir dir;
  // One name matches the first filter, one has no dot, and one has an extension that none of the
  // narrower filters names.
  for (const char* name : {"card.ps", "README", "notes.txt"})
    platform::WriteFileAtomically(dir.File(name), std::string_view("x"));
  const struct {
    bool open;
    const char* filter;
  } cases[] = {
      {true,
       "PS Files (*.ps)|*.ps|PS Files (*.mko)|*.mko|PSX Files (*.psx)|*.psx|All Files(*.*)|*.*"},
      {false, "ps ﾌｧｲﾙ (*.ps)|*.ps|ps ﾌｧｲﾙ (*.mko)|*.mko|全てのﾌｧｲﾙ (*.*)|*.*"},
  };
  platform::QtFileDialogs dialogs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    WhenModal<QFileDialog>([](QFileDialog* d) {
      EXPECT_EQ(Listed(*d), (std::vector<std::string>{"card.ps"}));
      d->selectNameFilter(d->nameFilters().back());
      EXPECT_EQ(Listed(*d), (std::vector<std::string>{"README", "card.ps", "notes.txt"}));
      // Going back to the first filter shows that the list narrows again as well as widens.
      d->selectNameFilter(d->nameFilters().front());
      EXPECT_EQ(Listed(*d), (std::vector<std::string>{"card.ps"}));
      d->reject();
    });
    if (c.open) {
      dialogs.OpenFile("", c.filter, dir.Path());
    } else {
      dialogs.SaveFile("", c.filter, "", dir.Path(), nullptr);
    }
  }
}

TEST_F(QtLayer, SaveDialogAnswersNameAndFilterAndDoesNotAskBeforeOverwriting) {
  testsupport::TempDir dir;
  const std::string existing = dir.File("card.ps");
  platform::WriteFileAtomically(existing, std::string_view("x"));
  const std::string filter = "ps ﾌｧｲﾙ (*.ps)|*.ps|ps ﾌｧｲﾙ (*.mko)|*.mko|全てのﾌｧｲﾙ (*.*)|*.*";
  platform::QtFileDialogs dialogs;

  // Starts at a value that is no filter's index, so the later check proves that SaveFile wrote it.
  int index = -1;
  WhenModal<QFileDialog>([&](QFileDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Save As"));
    ASSERT_EQ(d->nameFilters().size(), 3);
    EXPECT_EQ(d->nameFilters()[2], QStringLiteral("全てのﾌｧｲﾙ (*.*)"));
    d->selectNameFilter(d->nameFilters()[1]);
    d->selectFile(QStringLiteral("backup"));
    static_cast<QDialog*>(d)->accept();  // public in QDialog
  });
  // The typed name comes back as it is: no .ps or .mko is added, although the second filter was
  // chosen.
  EXPECT_EQ(dialogs.SaveFile("", filter, "", dir.Path(), &index), dir.File("backup"));
  // Filter indexes count from 0, so the second filter is 1.
  EXPECT_EQ(index, 1);

  // Offered the view's own file name, accepted as it is: no question box comes between.
  WhenModal<QFileDialog>([](QFileDialog* d) {
    static_cast<QDialog*>(d)->accept();  // public in QDialog
    QTimer::singleShot(0, [] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "asked: " << box->text().toStdString();
        box->accept();
      }
    });
  });
  EXPECT_EQ(dialogs.SaveFile("", filter, existing, "", &index), existing);
  // index still held 1 from the previous call, so 0 shows that it is written again for the first
  // filter.
  EXPECT_EQ(index, 0);
  // The zero timer set in the callback may still be waiting when SaveFile returns. Running it here
  // keeps it from firing inside a later test.
  QCoreApplication::processEvents();
}

TEST_F(QtLayer, BitmapBecomesAnOpaqueImageWithTheSamePixels) {
  platform::Bitmap bitmap;
  // Width and height differ, so swapped axes would show up in the size or the pixels.
  bitmap.SetSize(3, 2);
  bitmap.SetPixel(0, 0, 0xFF0000);
  // Its three channels differ, so an exchange of red and blue cannot go unnoticed.
  bitmap.SetPixel(2, 1, 0x123456);
  const QImage image = platform::ToQImage(bitmap);
  ASSERT_EQ(image.size(), QSize(3, 2));
  // Pixels never set are compared too. QImage answers alpha in the top byte, so 0x123456 in the
  // bitmap must read as 0xFF123456.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(image.pixel(x, y), 0xFF000000u | bitmap.Pixel(x, y));
  EXPECT_TRUE(platform::ToQImage(platform::Bitmap()).isNull());
}

TEST_F(QtLayer, WindowFontIsAJapaneseGothicAtTwelvePixels) {
  const QFont font = platform::JapaneseGothicFont();
  // Checked before the skip below, so the size is tested even on a machine without the font.
  EXPECT_EQ(font.pixelSize(), 12);
  if (!QFontDatabase::families().contains(QStringLiteral("IPAPGothic")))
    GTEST_SKIP() << "fonts-ipafont-gothic is not installed";
  EXPECT_EQ(font.family(), QStringLiteral("IPAPGothic"));
}

// The paths of the shared objects loaded into this process that contain part.
std::vector<std::string> LoadedObjects(const std::string& part) {
  // dl_iterate_phdr takes a plain C callback, which cannot capture, so the search text and the
  // results travel together through its data pointer.
  struct Found {
    std::string part;
    std::vector<std::string> paths;
  } found{part, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* f = static_cast<Found*>(data);
        if (info->dlpi_name != nullptr &&
            std::string(info->dlpi_name).find(f->part) != std::string::npos)
          f->paths.emplace_back(info->dlpi_name);
        // Zero tells dl_iterate_phdr to go on to the next object; any other value would end the
        // walk.
        return 0;
      },
      &found);
  return found.paths;
}

TEST_F(QtLayer, MenuBarIsMadeWithoutLoadingImagePlugins) {
  // The file dialog tests load them: run after those in the same process, there is nothing to see.
  if (!LoadedObjects("/imageformats/").empty())
    GTEST_SKIP() << "image format plug-ins already loaded";
  QMainWindow window;
  window.menuBar()->addMenu(QStringLiteral("File(&F)"));
  window.show();
  // Lets the window be laid out and painted, so that icons fetched only at that point have been
  // asked for before the check.
  QApplication::processEvents();
  EXPECT_EQ(LoadedObjects("/imageformats/"), std::vector<std::string>{});

  // The extension buttons' chevrons are drawn (for both states), every other icon is the
  // platform's own.
  QStyle* style = QApplication::style();
  for (const auto which :
       {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
    const QIcon icon = style->standardIcon(which);
    ASSERT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(16, 16).toImage();
    const QImage disabled = icon.pixmap(16, 16, QIcon::Disabled).toImage();
    EXPECT_NE(normal, disabled);
    // Counts the pixels that are not fully transparent. More than 10 of the 256 rules out an icon
    // that exists but is blank.
    int inked = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) inked += qAlpha(normal.pixel(x, y)) > 0;
    EXPECT_GT(inked, 10);
  }
  // The two directions must not share one drawing.
  EXPECT_NE(
      style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16, 16).toImage(),
      style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(16, 16).toImage());
  EXPECT_FALSE(style->standardIcon(QStyle::SP_MessageBoxWarning).isNull());
}

}  // namespace
