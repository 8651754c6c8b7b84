// The file and file page at work: opening and saving the two files, copies both ways with the
// block bar, deletes from the active list, the Enter handlers' button states, the shown title
// and icon, and commands refused while a transfer runs. Copies are checked on the bytes of the
// saved image files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "card/ImageFormats.h"
#include "card/SaveSignature.h"
#include "layout/CardLayout.h"
#include "support/ViewTestSupport.h"
#include "window/TImage.h"
#include "window/TProgressBar.h"

namespace {

using card::GetFrame;
using platform::BoxKind;
using testsupport::CardBuilder;

// The enabled states of the five action buttons and which title label is bold.
struct Buttons {
  bool Button4, Button3, Button6, Button9, Button5;
  bool label14Bold;
  friend bool operator==(const Buttons&, const Buttons&) = default;
};

std::ostream& operator<<(std::ostream& out, const Buttons& b) {
  return out << "Button4 " << b.Button4 << " Button3 " << b.Button3 << " Button6 " << b.Button6
             << " Button9 " << b.Button9 << " Button5 " << b.Button5 << " Label14 bold "
             << b.label14Bold;
}

class FilePageTest : public pagestest::PageWindow {
 protected:
  gui::Tmko_m& StartOnPageOne() {
    Start();
    W().PsFilePsFile1Click();
    EXPECT_EQ(W().TabSet1->currentIndex(), 1);
    return W();
  }
  TMko_ListView& One() const { return *FF().Mko_ListView3; }
  TMko_ListView& Two() const { return *FF().Mko_ListView4; }

  Buttons Now() const {
    const gui::FilePage& p = FF();
    EXPECT_NE(p.Label14->font().bold(), p.Label15->font().bold())
        << "exactly one title label is bold";
    return {Enabled(p.Button4), Enabled(p.Button3), Enabled(p.Button6),
            Enabled(p.Button9), Enabled(p.Button5), p.Label14->font().bold()};
  }
  void SetAll(bool enabled) const {
    for (QPushButton* b : {FF().Button4, FF().Button3, FF().Button6, FF().Button9, FF().Button5})
      b->setEnabled(enabled);
  }

  void Open1(const std::string& path) {
    dialogs.ExpectOpen(path);
    FF().Button8Click();
  }
  void Open2(const std::string& path) {
    dialogs.ExpectOpen(path);
    FF().Button2Click();
  }
  static std::string Title(const TMko_ListView& list, int entry) {
    std::string title;
    list.EntryTitle(static_cast<std::uint8_t>(entry), title);
    return title.substr(0, title.find('\0'));
  }
  static bool SamePicture(const platform::Bitmap& a, const platform::Bitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.Pixels() == b.Pixels();
  }
};

// --- Enter handlers --------------------------------------------------------------------------

struct EnterCase {
  const char* name;
  bool secondList;  // Mko_ListView4Enter (else Mko_ListView3Enter)
  bool items;       // the list has items
  bool b4, b3, b6;
  std::optional<bool> b9, b5;  // nothing: left as it was
  bool label14Bold;
};

class EnterHandlers : public FilePageTest, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterHandlers, SetTheButtonsOfTheTable) {
  const EnterCase& c = GetParam();
  StartOnPageOne();
  if (c.items) {
    CardBuilder card;
    card.AddSave({.entries = {4}, .title = "ONE"});
    viewtest::ShowImage(c.secondList ? Two() : One(), card.Image());
  }
  // Run from both extremes, so that "left as it was" shows as such.
  for (const bool before : {true, false}) {
    SetAll(before);
    if (c.secondList) {
      FF().Mko_ListView4Enter();
    } else {
      FF().Mko_ListView3Enter();
    }
    const Buttons expected{c.b4,         c.b3, c.b6, c.b9.value_or(before), c.b5.value_or(before),
                           c.label14Bold};
    EXPECT_EQ(Now(), expected) << "buttons enabled before: " << before;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnterHandlers,
    ::testing::Values(
        EnterCase{"List1WithItems", false, true, true, false, true, true, std::nullopt, true},
        EnterCase{"List1Empty", false, false, false, false, false, false, std::nullopt, true},
        EnterCase{"List2WithItems", true, true, false, true, true, std::nullopt, true, false},
        EnterCase{"List2Empty", true, false, false, false, false, std::nullopt, false, false}),
    [](const ::testing::TestParamInfo<EnterCase>& info) { return std::string(info.param.name); });

TEST_F(FilePageTest, BothSaveButtonsCanBeEnabledAtOnce) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "SAVE"});
  const std::string first = WriteCard(card, "first.mcr");
  const std::string second = WriteCard(card, "second.mcr");
  StartOnPageOne();
  Open1(first);
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
  Open2(second);
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));
  FF().Mko_ListView3Click();  // a click only enters the list
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, true, true}));
}

// A click in the list that is already the active control runs its Enter handler again, with a
// real mouse click on the list: the bold label and the buttons are worked out anew, although the
// focus does not move.
TEST_F(FilePageTest, AClickInTheActiveListRunsItsEnterHandler) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "SAVE"});
  StartOnPageOne();
  Open2(WriteCard(card, "second.mcr"));
  Open1(WriteCard(card, "first.mcr"));  // list 1 is the active control now
  FF().Mko_ListView4Enter();            // the other list's state, the focus staying
  SetAll(false);
  ASSERT_TRUE(FF().Label15->font().bold());
  const QPointF at(440, 120);  // below and beside the items
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, One().viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(One().viewport(), &event);
  }
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
}

// --- Opening and saving ------------------------------------------------------------------------

TEST_F(FilePageTest, OpeningFile1ShowsItsPathAndFirstSaveAndEntersTheList) {
  CardBuilder card;
  card.AddSave({.entries = {4}, .title = "  \x01SPACED TITLE \t ", .iconFrames = 3});
  card.AddSave({.entries = {9, 2}, .title = "LINKED", .iconFrames = 2});
  const std::string path = WriteCard(card, "one.mcr");
  StartOnPageOne();
  Open1(path);

  ASSERT_EQ(dialogs.Asked().size(), 1u);
  EXPECT_EQ(dialogs.Asked()[0].kind, testsupport::ScriptedDialogs::Kind::Open);
  EXPECT_EQ(dialogs.Asked()[0].filter, gui::Tmko_m::kOpenFilter);
  EXPECT_EQ(FF().Label25->text().toStdString(), path);
  EXPECT_EQ(Entries(One()), (std::vector<int>{2, 4, 9}));
  EXPECT_EQ(Now(), (Buttons{true, false, true, true, false, true}));
  // The focus mark goes to the first save's titled item, past the "(Link)" item of entry 2.
  EXPECT_EQ(One().currentRow(), 1);
  if (active) {
    EXPECT_EQ(QApplication::focusWidget(), &One());
  }
  EXPECT_TRUE(W().Timer1->isActive());

  // A save selected: its title without blanks and control characters at either end, icon
  // frame 0 of it. The change handler enables the list's save button, never the other one.
  FF().Button9->setEnabled(false);
  FF().Button5->setEnabled(false);
  Select(One(), {4});
  EXPECT_TRUE(Enabled(FF().Button9));
  EXPECT_FALSE(Enabled(FF().Button5));
  EXPECT_EQ(W().ShownEntry[2], 4);
  EXPECT_EQ(FF().Label14->text().toStdString(), "SPACED TITLE");
  platform::Bitmap icon;
  One().GetIconFrame(4, 0, icon);
  EXPECT_TRUE(SamePicture(FF().Image4->Picture(), icon));
  EXPECT_TRUE(FF().Image4->isVisibleTo(&FF()));
  EXPECT_TRUE(W().Timer1->isActive());
  // The save of the "(Link)" item: its blocks are selected together; the first selected item
  // in list order is the "(Link)" of entry 2, which shows its save's icon.
  Select(One(), {9});
  EXPECT_EQ(W().ShownEntry[2], 2);
  One().GetIconFrame(9, 0, icon);
  EXPECT_TRUE(SamePicture(FF().Image4->Picture(), icon));
}

TEST_F(FilePageTest, CancelledOpenChangesNothing) {
  StartOnPageOne();
  dialogs.ExpectOpen(std::nullopt);
  FF().Button2Click();
  dialogs.ExpectDone();
  EXPECT_EQ(Two().FileName, "");
  EXPECT_EQ(FF().Label26->text().toStdString(), "");
  // Not even the Enter handler ran.
  EXPECT_FALSE(FF().Label15->font().bold());
  EXPECT_FALSE(FF().Label14->font().bold());
}

TEST_F(FilePageTest, FailedOpenKeepsThePathAndTheNameOfTheImageHeld) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "GOOD"});
  const std::string good = WriteCard(card, "good.mcr");
  const std::string bad = WriteCard(CardBuilder::Blank(), "bad.mcr");
  StartOnPageOne();
  Open2(good);
  boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
  boxes.Expect(BoxKind::Error, "Assign Failed!!");
  Open2(bad);
  boxes.ExpectDone();
  EXPECT_EQ(FF().Label26->text().toStdString(), good);
  // The list keeps what it showed, and the name of the file it came from.
  EXPECT_EQ(Two().FileName, good);
  EXPECT_EQ(Entries(Two()), (std::vector<int>{1}));
  // The load disabled Button5; the Enter handler after it enables it again (the list has items).
  EXPECT_TRUE(Enabled(FF().Button5));

  dialogs.ExpectSave(std::nullopt);
  FF().Button5Click();
  ASSERT_EQ(dialogs.Asked().size(), 3u);
  EXPECT_EQ(dialogs.Asked()[2].defaultName, good);  // never the file that failed
  EXPECT_EQ(dialogs.Asked()[2].filter, gui::Tmko_m::kSaveFilter);
  // Whatever the outcome, the label shows the view's file name afterwards.
  EXPECT_EQ(FF().Label26->text().toStdString(), good);
}

TEST_F(FilePageTest, AFile1ThatCannotBeWrittenIsReportedAndTheLabelFollowsTheName) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "UNWRITTEN"});
  StartOnPageOne();
  Open1(WriteCard(card, "one.mcr"));
  const std::string nowhere = File("no such dir/one.ps");
  dialogs.ExpectSave(nowhere);
  boxes.Expect(BoxKind::Error, "No such file or directory: " + nowhere);
  FF().Button9Click();
  boxes.ExpectDone();
  EXPECT_EQ(FF().Label25->text().toStdString(), nowhere);
  EXPECT_FALSE(W().Working());
}

// --- Copies
// ---------------------------------------------------------------------------------------

TEST_F(FilePageTest, CopyIntoANeverOpenedFile2ThenSaveItUnderANewName) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "SINGLE", .dataSeed = 1});
  card.AddSave({.entries = {4, 7}, .title = "DOUBLE", .iconFrames = 2, .dataSeed = 9});
  const std::string path = WriteCard(card, "one.mcr");
  StartOnPageOne();
  Open1(path);
  Select(One(), {4});

  std::vector<int> blocks;
  std::vector<int> frames;
  Two().OnBlockLooped = [this, &blocks, step = Two().OnBlockLooped](core::CardCore& sender) {
    step(sender);
    blocks.push_back(FF().ProgressBar1->Position());
  };
  Two().OnFlameLooped = [this, &frames, step = Two().OnFlameLooped](core::CardCore& sender) {
    step(sender);
    frames.push_back(FF().ProgressBar2->Position());
  };
  FF().Button4Click();

  EXPECT_EQ(FF().ProgressBar1->Max(), 2);
  EXPECT_EQ(blocks, (std::vector<int>{1, 2}));
  ASSERT_EQ(frames.size(), 128u);
  EXPECT_EQ(frames[0], 1);
  EXPECT_EQ(frames[63], 64);
  EXPECT_EQ(FF().ProgressBar1->Position(), 0);
  EXPECT_EQ(FF().ProgressBar2->Position(), 0);
  EXPECT_FALSE(W().Busy());
  // The lowest free entries of the empty image take the save; list 2's change handler enables
  // its save button.
  EXPECT_EQ(Entries(Two()), (std::vector<int>{1, 2}));
  EXPECT_EQ(Title(Two(), 1), "DOUBLE");
  EXPECT_TRUE(Enabled(FF().Button5));
  EXPECT_EQ(FF().Label15->text().toStdString(), "DOUBLE");

  const std::string saved = File("two");
  dialogs.ExpectSave(saved);
  FF().Button5Click();
  EXPECT_EQ(dialogs.Asked().back().defaultName, "");  // file 2 never had a name
  EXPECT_EQ(FF().Label26->text().toStdString(), saved + ".ps");
  const card::CardImage written = ReadImage(saved + ".ps");
  const card::CardImage& source = card.Image();
  EXPECT_EQ(GetFrame(written, 0, 0), GetFrame(source, 0, 0));
  for (int f = 0; f < card::kFramesPerBlock; ++f) {
    EXPECT_EQ(GetFrame(written, 1, f), GetFrame(source, 4, f)) << "frame " << f;
    EXPECT_EQ(GetFrame(written, 2, f), GetFrame(source, 7, f)) << "frame " << f;
  }
}

TEST_F(FilePageTest, CopyWithNothingSelectedDoesNothing) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "SAVE"});
  StartOnPageOne();
  Open2(WriteCard(card, "two.mcr"));
  Two().clearSelection();
  FF().ProgressBar1->SetMax(7);
  FF().Button3Click();
  EXPECT_EQ(One().count(), 0);
  EXPECT_EQ(FF().ProgressBar1->Max(), 7);  // not even the bar was touched
  EXPECT_TRUE(W().Timer1->isActive());
}

TEST_F(FilePageTest, CopyIntoFile1StopsAtADuplicateTitle) {
  CardBuilder one;
  one.AddSave({.entries = {1}, .title = "BBB"});
  CardBuilder two;
  two.AddSave({.entries = {1}, .title = "AAA"});
  two.AddSave({.entries = {2}, .title = "BBB"});
  two.AddSave({.entries = {3}, .title = "CCC"});
  StartOnPageOne();
  Open1(WriteCard(one, "one.mcr"));
  Open2(WriteCard(two, "two.mcr"));
  Select(Two(), {1, 2, 3});
  boxes.Expect(BoxKind::Error, "same file already exist ");
  FF().Button3Click();
  boxes.ExpectDone();
  // AAA went in; BBB was refused by the view; CCC, selected after it, was not attempted.
  EXPECT_EQ(Entries(One()), (std::vector<int>{1, 2}));
  EXPECT_EQ(Title(One(), 1), "BBB");
  EXPECT_EQ(Title(One(), 2), "AAA");
  EXPECT_EQ(FF().ProgressBar1->Position(), 0);
  EXPECT_FALSE(W().Busy());
  EXPECT_EQ(W().TabSet1->currentIndex(), 1);
  EXPECT_TRUE(Enabled(&FF()));
}

// --- Deletes
// --------------------------------------------------------------------------------------

TEST_F(FilePageTest, DeleteFromList2NamesThePathOfLabel26) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "KEEP"});
  card.AddSave({.entries = {2, 3}, .title = "GONE"});
  const std::string first = WriteCard(card, "one.mcr");
  const std::string second = WriteCard(card, "two.mcr");
  StartOnPageOne();
  Open1(first);
  Open2(second);
  ASSERT_TRUE(Enabled(FF().Button3));  // list 2 is the active list
  Select(Two(), {2});

  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + second, false);
  FF().Button6Click();
  EXPECT_EQ(Entries(Two()), (std::vector<int>{1, 2, 3}));

  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + second, true);
  FF().Button6Click();
  boxes.ExpectDone();
  EXPECT_EQ(Entries(Two()), (std::vector<int>{1}));
  EXPECT_EQ(Entries(One()), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(W().Busy());
  EXPECT_EQ(Two().currentRow(), 0);  // the focus mark on the first save again
  EXPECT_EQ(Now(), (Buttons{false, true, true, true, true, false}));

  // With list 1 active the question names file 1.
  FF().Mko_ListView3Enter();
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + first, false);
  FF().Button6Click();
  boxes.ExpectDone();
}

TEST_F(FilePageTest, DeleteWithNothingSelectedStopsAfterTheQuestion) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "KEEP"});
  StartOnPageOne();
  const std::string path = WriteCard(card, "one.mcr");
  Open1(path);
  One().clearSelection();
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + path, true);
  FF().Button6Click();
  boxes.ExpectDone();
  EXPECT_EQ(Entries(One()), (std::vector<int>{1}));
}

TEST_F(FilePageTest, DeletingTheLastSaveOfList1EmptiesItsTitleAndIcon) {
  CardBuilder card;
  card.AddSave({.entries = {5}, .title = "LAST ONE"});
  StartOnPageOne();
  const std::string path = WriteCard(card, "one.mcr");
  Open1(path);
  ASSERT_EQ(FF().Label14->text().toStdString(), "LAST ONE");
  ASSERT_TRUE(FF().Image4->isVisibleTo(&FF()));
  FF().Button5->setEnabled(true);  // file 2's save button is left alone

  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + path, true);
  FF().Button6Click();
  boxes.ExpectDone();
  EXPECT_EQ(One().count(), 0);
  EXPECT_FALSE(FF().Image4->isVisibleTo(&FF()));
  EXPECT_EQ(FF().Label14->text().toStdString(), "");
  EXPECT_EQ(Now(), (Buttons{false, false, false, false, true, true}));
  // The image in memory marks the save deleted; saving writes it so.
  dialogs.ExpectSave(File("after.ps"));
  FF().Button9Click();
  EXPECT_EQ(ReadImage(File("after.ps"))[card::FrameOffset(0, 5)], 0xA1);
}

// --- File Save over other tools' layouts
// --------------------------------------------------------------

// A .vmp opened, a save deleted, and saved over itself: still a .vmp of the same size and
// header, its seed kept and its signature made for the card written.
TEST_F(FilePageTest, SavingOverAVmpKeepsItAValidVmp) {
  CardBuilder card;
  card.AddSave({.entries = {2}, .title = "KEEP"});
  card.AddSave({.entries = {5}, .title = "DROP"});
  std::vector<std::uint8_t> vmp = card::FindImageFormat("vmp")->write(card.Image());
  for (std::size_t i = 0; i < 20; ++i) vmp[0x0C + i] = static_cast<std::uint8_t>(0x30 + i);
  const card::Sha1Digest signature = card::SaveSignature(vmp, 0x0C, 0x20);
  std::copy(signature.begin(), signature.end(), vmp.begin() + 0x20);
  const std::string path = File("card.vmp");
  CardBuilder::WriteFile(path, vmp);
  StartOnPageOne();
  Open1(path);
  Select(One(), {5});
  boxes.Expect(BoxKind::Confirm, "Delete Data(s) in " + path, true);
  FF().Button6Click();
  dialogs.ExpectSave(path);
  FF().Button9Click();
  boxes.ExpectDone();
  const std::vector<std::uint8_t> saved = CardBuilder::ReadFile(path);
  ASSERT_EQ(saved.size(), vmp.size());
  EXPECT_TRUE(std::equal(vmp.begin(), vmp.begin() + 0x20, saved.begin())) << "header and seed";
  const card::Sha1Digest resigned = card::SaveSignature(saved, 0x0C, 0x20);
  EXPECT_TRUE(std::equal(resigned.begin(), resigned.end(), saved.begin() + 0x20));
  EXPECT_EQ(saved[0x80 + card::FrameOffset(0, 5)], 0xA1);
  const card::ImageFileRead read = card::ReadImageFile(path);
  ASSERT_NE(read.format, nullptr);
  EXPECT_EQ(read.format->name, "vmp");
  EXPECT_EQ(read.layout.signature, card::SignatureCheck::kOk);
}

// A single-save file takes a list holding exactly one save, in its own layout; a list of more
// saves is refused with a box, and the file stays as it was.
TEST_F(FilePageTest, SavingOverASingleSaveFileWritesOneSaveOrIsRefused) {
  CardBuilder two;
  two.AddSave({.entries = {1}, .title = "FIRST", .dataSeed = 1});
  two.AddSave({.entries = {3, 4}, .title = "SECOND", .dataSeed = 2});
  CardBuilder one;
  one.AddSave({.entries = {6, 2}, .title = "ONLY", .fileName = "BASLUS-00001ONLY", .dataSeed = 3});
  const std::string x = File("x.mcs");
  const std::vector<std::uint8_t> before =
      card::FindImageFormat("mcs")->writeSave(*card::SaveAt(two.Image(), 1));
  CardBuilder::WriteFile(x, before);
  StartOnPageOne();

  Open1(WriteCard(two, "two.mcr"));
  dialogs.ExpectSave(x);
  boxes.Expect(BoxKind::Error, x + " holds a single save: save the card under another name.");
  FF().Button9Click();
  boxes.ExpectDone();
  EXPECT_EQ(CardBuilder::ReadFile(x), before);
  // A read-only one is refused as read-only first.
  ASSERT_EQ(::chmod(x.c_str(), 0444), 0);
  dialogs.ExpectSave(x);
  boxes.Expect(BoxKind::Error, x + " is read-only (chmod u+w " + x + " lets it be written)");
  FF().Button9Click();
  boxes.ExpectDone();
  ASSERT_EQ(::chmod(x.c_str(), 0644), 0);

  Open1(WriteCard(one, "one.mcr"));
  dialogs.ExpectSave(x);
  FF().Button9Click();
  boxes.ExpectDone();
  EXPECT_EQ(CardBuilder::ReadFile(x),
            card::FindImageFormat("mcs")->writeSave(*card::SaveAt(one.Image(), 6)));
}

// --- Refused while a transfer runs
// ----------------------------------------------------------------

TEST_F(FilePageTest, CommandsDoNothingWhileTheWindowIsWorking) {
  CardBuilder card;
  card.AddSave({.entries = {1}, .title = "SAVE"});
  StartOnPageOne();
  const std::string path = WriteCard(card, "one.mcr");
  Open1(path);
  Open2(path);
  FF().Mko_ListView3Enter();
  Select(One(), {1});
  Select(Two(), {1});
  const std::vector<void (gui::FilePage::*)()> commands{
      &gui::FilePage::Button8Click, &gui::FilePage::Button2Click, &gui::FilePage::Button9Click,
      &gui::FilePage::Button5Click, &gui::FilePage::Button4Click, &gui::FilePage::Button3Click,
      &gui::FilePage::Button6Click};
  const gui::Tmko_m::WorkScope work(W());
  for (const auto command : commands)
    (FF().*command)();  // no dialog, no box: they would fail the test
  EXPECT_EQ(Entries(One()), (std::vector<int>{1}));
  EXPECT_EQ(Entries(Two()), (std::vector<int>{1}));
  EXPECT_EQ(dialogs.Asked().size(), 2u);
}

TEST_F(FilePageTest, CommandsArrivingDuringACopyAreRefused) {
  CardBuilder one;
  one.AddSave({.entries = {1}, .title = "FIRST"});
  one.AddSave({.entries = {2}, .title = "SECOND"});
  StartOnPageOne();
  Open1(WriteCard(one, "one.mcr"));
  Select(One(), {1, 2});
  // While the first frame is copied, the menus, a shortcut and a drop ask for more work.
  bool asked = false;
  Two().OnFlameLooped = [this, &asked, step = Two().OnFlameLooped](core::CardCore& sender) {
    step(sender);
    if (asked) return;
    asked = true;
    EXPECT_TRUE(W().Working());
    W().Copy5Click();
    W().Delete5Click();
    W().FileOpen11Click();
    FF().Button4Click();
    FF().Button6Click();
    W().Mko_ListView4DragDrop(QStringLiteral("Mko_ListView3"));
    QApplication::processEvents();
  };
  FF().Button4Click();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(W().Working());
  // Exactly the two saves were copied, once.
  EXPECT_EQ(Entries(Two()), (std::vector<int>{1, 2}));
  EXPECT_EQ(Title(Two(), 1), "FIRST");
  EXPECT_EQ(Title(Two(), 2), "SECOND");
  EXPECT_EQ(dialogs.Asked().size(), 1u);
}

TEST_F(FilePageTest, LoadRoutinesOfTheWindowLoadTheNamedFile) {
  CardBuilder card;
  card.AddSave({.entries = {3}, .title = "FROM SEARCH"});
  const std::string path = WriteCard(card, "found.mcr");
  StartOnPageOne();
  Two().FileName = path;
  W().LoadFileData2();
  EXPECT_EQ(FF().Label26->text().toStdString(), path);
  EXPECT_EQ(Entries(Two()), (std::vector<int>{3}));
  EXPECT_TRUE(W().Timer1->isActive());
  EXPECT_FALSE(W().Working());
  One().FileName = path;
  W().LoadFileData1();
  EXPECT_EQ(FF().Label25->text().toStdString(), path);
  EXPECT_EQ(Entries(One()), (std::vector<int>{3}));
}

}  // namespace
