// Drag and drop between the two lists of a page: which list takes a drag from which (the
// source recognised by its name, never the own list, the card list only once read), and a
// drop running the page's copy command once the drag has ended. Drags are delivered to the
// lists' viewports as the platform delivers them, carrying the data the source list makes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>

#include <memory>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "support/ViewTestSupport.h"

namespace {

using testsupport::CardBuilder;

class DragDrop : public pagestest::PageWindow {
 protected:
  std::string Saves(const std::string& name) {
    CardBuilder card;
    card.AddSave({.entries = {1}, .title = "FIRST"});
    card.AddSave({.entries = {2}, .title = "SECOND"});
    return WriteCard(card, name);
  }
  void Open(int n, const std::string& path) {
    dialogs.ExpectOpen(path);
    switch (n) {
      case 2:
        MF().File_OpenClick();
        break;
      case 3:
        FF().Button8Click();
        break;
      default:
        FF().Button2Click();
        break;
    }
  }

  // A drag with data over the target list: whether the list takes it.
  static bool Enters(TMko_ListView& target, const QMimeData& data) {
    const QPoint at(10, 10);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(target.viewport(), &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at + QPoint(3, 3), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target.viewport(), &move);
    return move.isAccepted() && move.dropAction() == Qt::CopyAction;
  }
  // The whole drag of source's selection onto target; answers whether the drop was taken. The
  // drop's command runs once the events after the drag are handled.
  static bool Drop(TMko_ListView& target, const TMko_ListView& source) {
    const std::unique_ptr<QMimeData> data = source.DragData();
    const bool entered = Enters(target, *data);
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(target.viewport(), &drop);
    EXPECT_EQ(drop.isAccepted(), entered);
    QCoreApplication::processEvents();
    return drop.isAccepted();
  }
};

TEST_F(DragDrop, EachListTakesADragOnlyFromTheOtherListOfItsPage) {
  CardBuilder card;
  card.AddSave({.entries = {4}, .title = "ON CARD"});
  UseVirtualCard(WriteCard(card, "card.mcr"));
  Start();
  const auto accepts = [this](int target) {
    std::vector<int> sources;
    for (int source = 1; source <= 4; ++source)
      if (Enters(List(target), *List(source).DragData())) sources.push_back(source);
    return sources;
  };
  // Before the card is read the card list takes nothing.
  EXPECT_EQ(accepts(1), std::vector<int>{});
  EXPECT_EQ(accepts(2), std::vector<int>{1});
  // The lists of a hidden page take nothing at all.
  EXPECT_EQ(accepts(3), std::vector<int>{});
  MF().MemCard_AccClick();
  ASSERT_TRUE(List(1).ContentsAssigned());
  EXPECT_EQ(accepts(1), std::vector<int>{2});
  EXPECT_EQ(accepts(2), std::vector<int>{1});
  W().PsFilePsFile1Click();
  EXPECT_EQ(accepts(3), std::vector<int>{4});
  EXPECT_EQ(accepts(4), std::vector<int>{3});
  EXPECT_EQ(accepts(1), std::vector<int>{});
  // The same through the window's handlers, by name.
  EXPECT_TRUE(W().Mko_ListView1DragOver(QStringLiteral("Mko_ListView2")));
  EXPECT_FALSE(W().Mko_ListView1DragOver(QStringLiteral("Mko_ListView1")));
  EXPECT_FALSE(W().Mko_ListView3DragOver(QStringLiteral("Mko_ListView3")));
  EXPECT_FALSE(W().Mko_ListView4DragOver(QStringLiteral("Mko_ListView2")));
}

TEST_F(DragDrop, DragsFromElsewhereAreRefused) {
  Start();
  QMimeData text;
  text.setText(QStringLiteral("Mko_ListView3"));
  EXPECT_FALSE(Enters(List(4), text));
  // A list of the same name in another program.
  QMimeData foreign;
  foreign.setData(QString::fromLatin1(TMko_ListView::kDragMimeType),
                  QByteArray::number(QCoreApplication::applicationPid() + 1) + "/Mko_ListView3");
  EXPECT_FALSE(Enters(List(4), foreign));
  EXPECT_EQ(TMko_ListView::DragSource(List(3).DragData().get()).toStdString(), "Mko_ListView3");
  EXPECT_EQ(TMko_ListView::DragSource(&foreign).toStdString(), "");
}

TEST_F(DragDrop, DropCopiesTheSourceSelectionWhateverTheCopyButtons) {
  Start();
  W().PsFilePsFile1Click();
  Open(4, Saves("two.mcr"));
  Open(3, Saves("one.mcr"));
  // List 1 is the active list: "Copy 2→1" is disabled, and still the drop copies.
  ASSERT_FALSE(gui::OwnEnabled(FF().Button3));
  CardBuilder empty;
  viewtest::ShowImage(List(3), empty.Image());
  Select(List(4), {2});
  EXPECT_TRUE(Drop(List(3), List(4)));
  ASSERT_EQ(Entries(List(3)), (std::vector<int>{1}));
  std::string title;
  List(3).EntryTitle(1, title);
  EXPECT_EQ(title.substr(0, title.find('\0')), "SECOND");
  EXPECT_FALSE(W().Busy());

  // Onto its own list: refused, nothing copied.
  Select(List(3), {1});
  EXPECT_FALSE(Drop(List(3), List(3)));
  EXPECT_EQ(Entries(List(3)), (std::vector<int>{1}));
  // Nothing selected in the source: taken, but nothing to copy.
  List(4).clearSelection();
  EXPECT_TRUE(Drop(List(3), List(4)));
  EXPECT_EQ(Entries(List(3)), (std::vector<int>{1}));
}

TEST_F(DragDrop, CardListRefusesDropsUntilTheCardIsRead) {
  CardBuilder card;
  card.AddSave({.entries = {4}, .title = "ON CARD"});
  const std::string cardPath = WriteCard(card, "card.mcr");
  UseVirtualCard(cardPath);
  Start();
  Open(2, Saves("file.mcr"));
  Select(List(2), {1});
  EXPECT_FALSE(Drop(List(1), List(2)));
  EXPECT_EQ(List(1).count(), 0);

  MF().MemCard_AccClick();
  Select(List(2), {1});
  EXPECT_TRUE(Drop(List(1), List(2)));
  EXPECT_EQ(Entries(List(1)), (std::vector<int>{1, 4}));
  // The card itself holds the save now.
  const card::CardImage onCard = ReadImage(cardPath);
  EXPECT_EQ(card::GetFrame(onCard, 1, 0)[0], 'S');  // title frame "SC"
  // Card to file.
  Select(List(1), {4});
  EXPECT_TRUE(Drop(List(2), List(1)));
  EXPECT_EQ(Entries(List(2)), (std::vector<int>{1, 2, 3}));
}

// A drop event that carries what the list refuses, delivered to the list while a drag it took
// is over it, is refused and runs no copy: the list judges the drop's own data, not the drag it
// took before.
TEST_F(DragDrop, ARefusedDropDeliveredDirectlyRunsNothing) {
  Start();
  W().PsFilePsFile1Click();
  Open(4, Saves("two.mcr"));
  Open(3, Saves("one.mcr"));
  viewtest::ShowImage(List(3), CardBuilder().Image());
  Select(List(4), {2});
  Select(List(3), {});
  const std::unique_ptr<QMimeData> taken = List(4).DragData();
  const auto dropOnList3 = [this, &taken](const QMimeData& data) {
    EXPECT_TRUE(Enters(List(3), *taken));
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(List(3).viewport(), &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted();
  };
  QMimeData foreign;
  foreign.setData(QString::fromLatin1(TMko_ListView::kDragMimeType),
                  QByteArray::number(QCoreApplication::applicationPid() + 1) + "/Mko_ListView4");
  QMimeData text;
  text.setText(QStringLiteral("Mko_ListView4"));
  const std::unique_ptr<QMimeData> own = List(3).DragData();
  const std::unique_ptr<QMimeData> otherPage = List(1).DragData();
  for (const QMimeData* data :
       std::vector<const QMimeData*>{own.get(), otherPage.get(), &foreign, &text}) {
    EXPECT_FALSE(dropOnList3(*data));
    EXPECT_EQ(List(3).count(), 0);
  }
  EXPECT_TRUE(dropOnList3(*taken));
  EXPECT_EQ(Entries(List(3)), (std::vector<int>{1}));
}

TEST_F(DragDrop, DropsAreRefusedWhileTheWindowIsWorking) {
  Start();
  W().PsFilePsFile1Click();
  Open(3, Saves("one.mcr"));
  Select(List(3), {1});
  {
    const gui::Tmko_m::WorkScope work(W());
    EXPECT_FALSE(Enters(List(4), *List(3).DragData()));
  }
  // A drop taken just before a command started: its copy, run after the drag, is refused.
  const std::unique_ptr<QMimeData> data = List(3).DragData();
  ASSERT_TRUE(Enters(List(4), *data));
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(List(4).viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(List(4).count(), 0);  // the copy waits for the drag to end
  {
    const gui::Tmko_m::WorkScope work(W());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(List(4).count(), 0);
}

TEST_F(DragDrop, ListsStayReadyForDragsInBothStyles) {
  Start();
  W().PsFilePsFile1Click();
  Open(3, Saves("one.mcr"));
  for (const core::TViewStyle style : {core::vsReport, core::vsIcon}) {
    List(3).SetViewStyle(style);
    EXPECT_TRUE(List(3).dragEnabled()) << style;
    EXPECT_TRUE(List(3).viewport()->acceptDrops()) << style;
    // The picture under the pointer: the icon, or the caption in report style.
    Select(List(3), {2});
    const QPixmap image = List(3).DragImage();
    EXPECT_FALSE(image.isNull()) << style;
    if (style == core::vsIcon) {
      EXPECT_EQ(image.size(), QSize(32, 32));
    }
  }
  List(3).clearSelection();
  EXPECT_TRUE(List(3).DragImage().isNull());
}

}  // namespace
