// The card views and the search over files in other tools' layouts: a single save shows as a
// card holding just it and copies out like any save, saving writes the raw layout, and the
// search finds titles in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "card/ImageFormats.h"
#include "card/TMko_F_Ac.h"
#include "core/CardCore.h"
#include "core/SaveSearch.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

using testsupport::CardBuilder;
using testsupport::ScriptedMessages;

CardBuilder Card() {
  CardBuilder b;
  b.AddSave({.entries = {3, 6},
             .title = "ELSEWHERE",
             .iconFrames = 2,
             .fileName = "BASLUS-00003ELSE",
             .dataSeed = 5});
  return b;
}

TEST(OtherLayoutsView, SingleSaveShowsAsACardAndCopiesOut) {
  ScriptedMessages boxes;
  testsupport::TempDir dir;
  const CardBuilder card = Card();
  const auto save = card::SaveAt(card.Image(), 3);
  ASSERT_TRUE(save);
  CardBuilder::WriteFile(dir.File("save.mcs"), card::FindImageFormat("mcs")->writeSave(*save));

  core::CardCore file;
  file.FileName = dir.File("save.mcs");
  ASSERT_TRUE(file.LoadContents());
  EXPECT_TRUE(card::IsFirstBlock(file.EntryLink(1)));
  EXPECT_EQ(file.ChainLength(1), 2);
  std::string title;
  file.EntryTitle(1, title);
  EXPECT_EQ(title.substr(0, 9), "ELSEWHERE");
  for (std::uint8_t e = 3; e <= 15; ++e) EXPECT_EQ(file.EntryLink(e), 0u) << int{e};

  // Copied into an empty image as the window's copy does, then saved under a new name: the
  // raw layout, or the card layout the name's extension names.
  core::CardCore target;
  target.FileName = dir.File("target.ps");
  ASSERT_TRUE(target.CopySelectedFrom(file, 1));
  ASSERT_TRUE(target.SaveContents());
  const std::vector<std::uint8_t> saved = CardBuilder::ReadFile(dir.File("target.ps"));
  ASSERT_EQ(saved.size(), 131072u);
  EXPECT_EQ(saved[0], 'M');
  target.FileName = dir.File("target.gme");
  ASSERT_TRUE(target.SaveContents());
  const std::vector<std::uint8_t> gme = CardBuilder::ReadFile(dir.File("target.gme"));
  ASSERT_EQ(gme.size(), 3904u + 131072u);
  EXPECT_TRUE(std::equal(saved.begin(), saved.end(), gme.begin() + 3904));
  const auto copied = card::SaveAt(target.FileAccessor()->Image.Bytes(), 1);
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->blocks, save->blocks);
  boxes.ExpectDone();
}

TEST(OtherLayoutsView, SearchFindsTitlesInEveryLayout) {
  ScriptedMessages boxes;
  testsupport::TempDir dir;
  const CardBuilder card = Card();
  std::vector<std::string> files;
  for (const card::ImageFormat& format : card::ImageFormats()) {
    std::vector<std::uint8_t> bytes;
    if (format.write)
      bytes = format.write(card.Image());
    else if (format.writeSave)
      bytes = format.writeSave(*card::SaveAt(card.Image(), 3));
    else
      continue;
    const std::string name = "card-" + std::string(format.name) + ".bin";
    CardBuilder::WriteFile(dir.File(name), bytes);
    files.push_back(name);
  }
  std::vector<std::string> found;
  core::SearchHooks hooks;
  hooks.onHit = [&found](const core::SearchHit& hit) { found.emplace_back(hit.file); };
  EXPECT_EQ(core::SearchFiles(files, dir.File(""), "ELSE", hooks), files.size());
  EXPECT_EQ(found, files);
}

}  // namespace
