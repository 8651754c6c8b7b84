// The card view's transfers (what the window's card commands run: reading the card, All Copy
// both ways, copying a save onto the card, deleting one) over the card readers' models give the
// same card, the same file and the same items as over the virtual card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "layout/CardLayout.h"
#include "support/CardBuilder.h"
#include "support/ReaderModels.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"
#include "support/TransferCards.h"
#include "support/ViewTestSupport.h"

namespace {

using testsupport::CardBuilder;
using testsupport::InTheFile;
using testsupport::OnTheCard;

using Kind = testsupport::ReaderKind;

struct Outcome {
  std::vector<std::uint8_t> card, backup;
  std::vector<core::CardItem> itemsAfterCopy;
  bool ok = true;
};

Outcome RunTransfers(Kind kind) {
  testsupport::ScriptedMessages boxes;
  testsupport::TempDir dir;
  const std::string cardPath = dir.File("card.mcr");
  OnTheCard().WriteRaw(cardPath);
  InTheFile().WriteRaw(dir.File("in.mcr"));
  const testsupport::ModelReader reader(kind, cardPath);
  core::CardCore cardView;
  viewtest::ViewTheCardOn(cardView, reader.Device());

  Outcome o;
  o.ok = cardView.LoadContents();
  core::CardCore backup;  // All Copy from the card into a file view
  o.ok = o.ok && backup.CopyAllFrom(cardView);
  if (const auto* file = backup.FileAccessor())
    o.backup.assign(file->Image.Bytes().begin(), file->Image.Bytes().end());
  core::CardCore image;
  image.FileName = dir.File("in.mcr");
  o.ok = o.ok && image.LoadContents();
  o.ok = o.ok && cardView.CopySelectedFrom(image, 4);  // a save onto the card
  o.itemsAfterCopy = cardView.Items();
  o.ok = o.ok && cardView.DeleteSelected(1);
  o.ok = o.ok && cardView.CopyAllFrom(image);  // All Copy from a file onto the card
  o.card = CardBuilder::ReadFile(cardPath);
  boxes.ExpectDone();
  return o;
}

TEST(ReaderTransfers, CardCommandsOverEachReaderAsOverTheVirtualCard) {
  const Outcome expected = RunTransfers(Kind::Virtual);
  ASSERT_TRUE(expected.ok);
  EXPECT_EQ(expected.backup, OnTheCard().RawBytes());
  EXPECT_EQ(expected.card, InTheFile().RawBytes());
  for (const Kind kind : {Kind::Memcarduino, Kind::DexDrive, Kind::Ps3mca}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const Outcome got = RunTransfers(kind);
    EXPECT_TRUE(got.ok);
    EXPECT_TRUE(got.backup == expected.backup);
    EXPECT_EQ(got.itemsAfterCopy, expected.itemsAfterCopy);
    EXPECT_TRUE(got.card == expected.card);
  }
}

}  // namespace
