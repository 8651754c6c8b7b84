// Damaged card images through every operation of the card views: loading and listing, copying
// each entry out, copying saves in, deleting each save and copying the whole card both ways,
// first as an image file and then (a sample of each family) on the virtual card read over the
// link. Nothing may crash or run on; every operation must answer by the transfer rules and write
// only where it chose to (TransferChecks.h); after every rebuild the view must show what the
// card reference reads (ReferenceCard.h). The sanitizers watch the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DamagedCards.h"
#include "ReferenceCard.h"
#include "RobustSupport.h"
#include "TransferChecks.h"
#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"

namespace {

using platform::BoxKind;
using robust::CardOnPort;
using robust::Findings;
using robust::Side;
using testsupport::CardBuilder;
using testsupport::ScriptedMessages;

const std::vector<robust::DamagedFamily>& Families() {
  static const std::vector<robust::DamagedFamily> families = robust::DamagedFamilies();
  return families;
}

// The boxes a transfer may show on these cards: the two refusals of a copy. Anything else (a
// retry prompt, an accessor's range message) means an operation went wrong.
void ExpectOnlyRefusals(ScriptedMessages& boxes, const std::string& context) {
  for (const ScriptedMessages::Box& box : boxes.Shown()) {
    const bool refusal = box.kind == BoxKind::Error && (box.text == "same file already exist " ||
                                                        box.text == "not enough free block ");
    EXPECT_TRUE(refusal) << context << ": unexpected box '" << box.text << "'";
  }
  boxes.ClearShown();
}

// Saves that a damaged card receives.
CardBuilder Incoming() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "INCOMING ONE", .iconFrames = 2, .dataSeed = 21});
  b.AddSave({.entries = {2, 3}, .title = "INCOMING TWO", .iconFrames = 1, .dataSeed = 22});
  return b;
}

void ShowImage(core::CardCore& v, const card::CardImage& image) {
  v.FileAccessor()->Image = image;
  v.RebuildItems();
}

// Every entry 0..16 of source copied out: each save into a fresh empty image (the first also
// into an image holding no card at all), every other entry into one image, which must refuse.
void CopyEachOut(const Side& source, ScriptedMessages& boxes, Findings& out,
                 std::size_t maxSaves = 15) {
  bool intoBlank = false;
  std::size_t saves = 0;
  core::CardCore refusing;
  ShowImage(refusing, CardBuilder().Image());
  for (int e = 0; e <= 16; ++e) {
    const auto entry = static_cast<std::uint8_t>(e);
    if (!card::IsFirstBlock(source.view.EntryLink(entry)) || e == 0 || e == 16) {
      robust::CheckedCopySave(robust::FileSide(refusing, "empty image"), source, entry, out);
      continue;
    }
    if (saves++ >= maxSaves) continue;
    core::CardCore target;
    ShowImage(target, CardBuilder().Image());
    robust::CheckedCopySave(robust::FileSide(target, "empty image"), source, entry, out);
    if (!intoBlank) {
      intoBlank = true;
      core::CardCore blank;
      robust::CheckedCopySave(robust::FileSide(blank, "image without card"), source, entry, out);
    }
  }
  ExpectOnlyRefusals(boxes, "copying out of " + source.name);
}

void CopyIn(const Side& target, ScriptedMessages& boxes, Findings& out) {
  core::CardCore source;
  ShowImage(source, Incoming().Image());
  for (const std::uint8_t h : robust::Heads(source))
    robust::CheckedCopySave(target, robust::FileSide(source, "incoming saves"), h, out);
  ExpectOnlyRefusals(boxes, "copying into " + target.name);
}

void DeleteEach(const Side& side, ScriptedMessages& boxes, Findings& out,
                const std::function<void()>& refresh) {
  for (int e = 0; e <= 16; ++e) {
    if (!robust::CheckedDelete(side, static_cast<std::uint8_t>(e), out)) continue;
    refresh();
    robust::CheckShown(side, out);
  }
  ExpectOnlyRefusals(boxes, "deleting on " + side.name);
}

// A run of the cards of one family, so that the long families are tested in parallel.
struct Slice {
  std::size_t family, begin, end;
};

std::vector<Slice> Slices() {
  constexpr std::size_t kPerSlice = 64;
  std::vector<Slice> slices;
  for (std::size_t f = 0; f < Families().size(); ++f)
    for (std::size_t b = 0; b < Families()[f].cards.size(); b += kPerSlice)
      slices.push_back({f, b, std::min(b + kPerSlice, Families()[f].cards.size())});
  return slices;
}

std::string Identifier(const std::string& text) {
  std::string name;
  for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class DamagedImageFiles : public ::testing::TestWithParam<Slice> {};

TEST_P(DamagedImageFiles, SurviveEveryOperation) {
  const robust::DamagedFamily& family = Families()[GetParam().family];
  robust::ScratchDir dir;
  ScriptedMessages boxes;
  boxes.AllowAll(false);  // every retry prompt answered No
  for (std::size_t i = GetParam().begin; i < GetParam().end; ++i) {
    const robust::DamagedCard& damaged = family.cards[i];
    SCOPED_TRACE(family.name + ": " + damaged.name);
    const std::string path = dir.File("damaged.mcr");
    const std::vector<std::uint8_t> file = damaged.File();
    robust::WriteBytes(path, file.data(), file.size());
    auto expected = std::make_unique<card::CardImage>();
    const bool loads = robust::ExpectedLoad(file.data(), file.size(), *expected);

    // Loading and listing.
    core::CardCore view;
    view.FileName = path;
    ASSERT_EQ(view.LoadContents(), loads);
    if (!loads) {
      ASSERT_FALSE(boxes.Shown().empty());
      EXPECT_EQ(boxes.Shown().back(), (ScriptedMessages::Box{BoxKind::Error, "Assign Failed!!"}));
      const ScriptedMessages::Box first = boxes.Shown().front();
      EXPECT_TRUE(first == (ScriptedMessages::Box{BoxKind::Error, "Not PS_Data File !!"}) ||
                  first == (ScriptedMessages::Box{BoxKind::Plain,
                                                  "Not Support Single-PSX Format. Sorry!!"}))
          << first.text;
      EXPECT_FALSE(view.ContentsAssigned());
      EXPECT_TRUE(view.Items().empty());
      boxes.ClearShown();
      continue;
    }
    ASSERT_TRUE(view.FileAccessor()->Image == *expected);
    EXPECT_TRUE(boxes.Shown().empty()) << boxes.Shown().front().text;
    const Side side = robust::FileSide(view, "damaged image");
    Findings findings;
    robust::CheckShown(side, findings, /*icons=*/true);

    CopyEachOut(side, boxes, findings);
    CopyIn(side, boxes, findings);
    DeleteEach(side, boxes, findings, [&] { view.Refresh(); });

    // The whole card, out of the file as loaded and back over it.
    core::CardCore fresh, empty;
    fresh.FileName = path;
    ASSERT_TRUE(fresh.LoadContents());
    ShowImage(empty, CardBuilder().Image());
    robust::CheckedCopyAll(robust::FileSide(empty, "empty image"),
                           robust::FileSide(fresh, "damaged image"), findings);
    core::CardCore incoming;
    ShowImage(incoming, Incoming().Image());
    robust::CheckedCopyAll(robust::FileSide(fresh, "damaged image"),
                           robust::FileSide(incoming, "incoming saves"), findings);
    ExpectOnlyRefusals(boxes, "whole-card copies");
    EXPECT_TRUE(findings.Empty()) << findings.Text();
  }
}

// The same on the card: the damaged image in the virtual card, read and written over the link.
// The link reads and writes frames whatever they hold, so the first and the last card of each
// family are enough here, and two saves of each copied off (the card decoding fuzz target
// covers the rest); the whole-card copies, 2048 transfers each, run for the filled images only.
class DamagedCards : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DamagedCards, SurviveEveryOperationOnTheCard) {
  const robust::DamagedFamily& family = Families()[GetParam()];
  robust::ScratchDir dir;
  ScriptedMessages boxes;
  boxes.AllowAll(false);
  constexpr std::size_t kSamples = 2;
  std::vector<std::size_t> picks;
  for (std::size_t k = 0; k < kSamples && k < family.cards.size(); ++k)
    picks.push_back(
        family.cards.size() <= kSamples ? k : k * (family.cards.size() - 1) / (kSamples - 1));
  bool wholeCardDone = family.name != "filled images";
  for (const std::size_t i : picks) {
    const robust::DamagedCard& damaged = family.cards[i];
    auto image = std::make_unique<card::CardImage>();
    const std::vector<std::uint8_t> file = damaged.File();
    if (!robust::ExpectedLoad(file.data(), file.size(), *image)) continue;
    SCOPED_TRACE(family.name + ": " + damaged.name + " (on the card)");

    CardOnPort onPort(*image, dir.File("card.mcr"));
    const Side side = onPort.AsSide("damaged card");
    onPort.Allow(robust::kLoadTransfers, "reading the card");
    ASSERT_EQ(onPort.view.LoadContents(), robust::HasHeader(*image));
    if (!robust::HasHeader(*image)) {
      boxes.ClearShown();
      continue;
    }
    Findings findings;
    robust::CheckShown(side, findings, /*icons=*/true);
    // The card shows what the image shows.
    core::CardCore asFile;
    ShowImage(asFile, *image);
    EXPECT_EQ(onPort.view.Accessor().BlockInf.Links, asFile.Accessor().BlockInf.Links);
    EXPECT_EQ(onPort.view.Items(), asFile.Items());

    onPort.Allow(17 * robust::kCopySaveTransfers, "copying entries off the card");
    CopyEachOut(side, boxes, findings, /*maxSaves=*/2);
    onPort.Allow(2 * robust::kCopySaveTransfers, "copying saves onto the card");
    CopyIn(side, boxes, findings);
    onPort.Allow(17 * (robust::kDeleteTransfers + robust::kDecodeTransfers),
                 "deleting on the card");
    DeleteEach(side, boxes, findings, [&] { onPort.view.Refresh(); });

    if (!wholeCardDone) {
      wholeCardDone = true;
      CardOnPort again(*image, dir.File("card2.mcr"));
      again.Allow(robust::kLoadTransfers, "reading the card again");
      ASSERT_TRUE(again.view.LoadContents());
      core::CardCore empty;
      ShowImage(empty, CardBuilder().Image());
      again.Allow(robust::kCopyAllTransfers, "copying the whole card off");
      robust::CheckedCopyAll(robust::FileSide(empty, "empty image"), again.AsSide("damaged card"),
                             findings);
      core::CardCore incoming;
      ShowImage(incoming, Incoming().Image());
      again.Allow(robust::kCopyAllTransfers, "copying a whole card onto it");
      robust::CheckedCopyAll(again.AsSide("damaged card"),
                             robust::FileSide(incoming, "incoming saves"), findings);
      ExpectOnlyRefusals(boxes, "whole-card copies with the card");
    }
    EXPECT_TRUE(findings.Empty()) << findings.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Families, DamagedImageFiles, ::testing::ValuesIn(Slices()),
                         [](const ::testing::TestParamInfo<Slice>& info) {
                           return Identifier(Families()[info.param.family].name) + "_" +
                                  std::to_string(info.param.begin / 64);
                         });
INSTANTIATE_TEST_SUITE_P(Families, DamagedCards,
                         ::testing::Range<std::size_t>(0, Families().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return Identifier(Families()[info.param].name);
                         });

}  // namespace
