// The card image back end: loading and saving image files, and single-frame access to the
// image in memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "card/TMko_F_Ac.h"
#include "platform/BinaryFile.h"
#include "platform/Errors.h"
#include "support/CardBuilder.h"
#include "support/ScriptedMessages.h"
#include "support/TempDir.h"

namespace {

using platform::BoxKind;
using testsupport::CardBuilder;
using testsupport::ScriptedMessages;
using testsupport::TempDir;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCard = 131072;

CardBuilder SampleCard() {
  CardBuilder b;
  b.AddSave({.entries = {7, 3, 9}, .title = "SAMPLE", .iconFrames = 2, .dataSeed = 5});
  b.AddSave({.entries = {1}, .title = "SOLO", .iconFrames = 1, .dataSeed = 9});
  return b;
}

// A card that differs from SampleCard everywhere it matters, loaded first so that a failed
// load can be seen to leave it alone.
CardBuilder PreviousCard() {
  CardBuilder b;
  b.AddSave({.entries = {2, 5}, .title = "PREVIOUS", .dataSeed = 77});
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ImageFile, LoadsRawAndHeaderedImages) {
  ScriptedMessages boxes;
  TempDir dir;
  const CardBuilder b = SampleCard();
  struct Case {
    const char* name;
    Bytes bytes;
  } const cases[] = {
      {"raw", b.RawBytes()},
      {"raw with bytes after the image", Concat(b.RawBytes(), Bytes(300, 0xEE))},
      {"PSV", b.PsvBytes()},
      {"PSV with bytes after the image", b.PsvBytes("PSV", Bytes(256, 0x11))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("card.bin");
    CardBuilder::WriteFile(path, c.bytes);
    card::TMko_F_Ac acc(nullptr, false);
    acc.Image = PreviousCard().Image();
    ASSERT_TRUE(acc.LoadImageFile(path));
    EXPECT_TRUE(acc.Image == b.Image());
    EXPECT_TRUE(acc.HasCard());
  }
}

// One accessor loading file after file, each layout and a refused file between them: every
// load shows exactly its own file, and a refused one the image before it (the storage a load
// reads into is used again by the next).
TEST(ImageFile, LoadsInTurnKeepEachImageApart) {
  ScriptedMessages boxes;
  TempDir dir;
  const CardBuilder sample = SampleCard();
  const CardBuilder previous = PreviousCard();
  CardBuilder::WriteFile(dir.File("sample.psv"), sample.PsvBytes());
  previous.WriteRaw(dir.File("previous.mcr"));
  Bytes cut = previous.RawBytes();
  cut.pop_back();
  CardBuilder::WriteFile(dir.File("short.mcr"), cut);
  card::TMko_F_Ac acc(nullptr, false);
  const struct Step {
    const char* file;
    bool loads;
    const CardBuilder& shown;
  } steps[] = {
      {"sample.psv", true, sample},   {"previous.mcr", true, previous},
      {"short.mcr", false, previous}, {"sample.psv", true, sample},
      {"short.mcr", false, sample},   {"previous.mcr", true, previous},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file);
    if (!step.loads) boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
    EXPECT_EQ(acc.LoadImageFile(dir.File(step.file)), step.loads);
    EXPECT_TRUE(acc.Image == step.shown.Image());
  }
  boxes.ExpectDone();
}

TEST(ImageFile, LoadedImageDecodesWithItsContinuationTitles) {
  ScriptedMessages boxes;
  TempDir dir;
  SampleCard().WritePsv(dir.File("card.psv"));
  card::TMko_F_Ac acc(nullptr, false);
  ASSERT_TRUE(acc.LoadImageFile(dir.File("card.psv")));
  acc.ClearDirEntries();
  for (int e = 1; e <= 15; ++e) ASSERT_TRUE(acc.ReadDirEntry(static_cast<std::uint8_t>(e)));
  EXPECT_EQ(acc.BlockInf.Titles[3], "(Link With 7)");
  EXPECT_EQ(acc.BlockInf.Titles[9], "(Link With 7)");
  EXPECT_EQ(acc.BlockInf.Titles[7].substr(0, 7), std::string("SAMPLE\0", 7));
  EXPECT_EQ(acc.LoadIconStrip(9), 2);
}

// Every refused file: the box it brings and an image left exactly as it was.
TEST(ImageFile, RefusedFilesLeaveTheImageAsItWas) {
  const CardBuilder card = SampleCard();
  const Bytes raw = card.RawBytes();
  Bytes notMC = raw;
  notMC[0] = 'Z';
  notMC[1] = 'Q';
  Bytes mcx = raw;  // a card header whose third byte happens to be 'X'
  mcx[2] = 'X';
  Bytes psvNoCard = card.PsvBytes();
  psvNoCard[256] = 0;
  // Third byte 'V' without "PSV": read as headered, then, if that image is a card, as raw.
  Bytes vHeaderedOnly = card.PsvBytes("ZZV");  // card at 256, not at 0
  // Only "PSV" marks the headered layout: each other letter before the 'V' is refused alike.
  const Bytes pav = card.PsvBytes("PAV"), xsv = card.PsvBytes("XSV"),
              lowerPsv = card.PsvBytes("pSV");
  Bytes vNoCardAt256 = Concat(raw, Bytes(256, 0));
  vNoCardAt256[2] = 'V';  // card at 0, but offset 256 is directory frame 2
  const Bytes shortRaw(raw.begin(), raw.end() - 1);
  const Bytes psv = card.PsvBytes();
  const Bytes shortPsv(psv.begin(), psv.end() - 1);
  Bytes psvHeaderOnly(psv.begin(), psv.begin() + 256);

  struct Case {
    const char* name;
    Bytes bytes;
    BoxKind kind;
    const char* message;
  } const cases[] = {
      {"raw image without MC", notMC, BoxKind::Error, "Not PS_Data File !!"},
      {"PSV image without MC", psvNoCard, BoxKind::Error, "Not PS_Data File !!"},
      {"single-save PSX", Concat({'P', 'S', 'X'}, raw), BoxKind::Plain,
       "Not Support Single-PSX Format. Sorry!!"},
      {"third byte X after MC", mcx, BoxKind::Plain, "Not Support Single-PSX Format. Sorry!!"},
      {"just PSX", {'P', 'S', 'X'}, BoxKind::Plain, "Not Support Single-PSX Format. Sorry!!"},
      {"V but not PSV, card only behind the header", vHeaderedOnly, BoxKind::Error,
       "Not PS_Data File !!"},
      {"V but not PSV, no card behind the header", vNoCardAt256, BoxKind::Error,
       "Not PS_Data File !!"},
      {"PAV, card behind the header", pav, BoxKind::Error, "Not PS_Data File !!"},
      {"XSV, card behind the header", xsv, BoxKind::Error, "Not PS_Data File !!"},
      {"pSV, card behind the header", lowerPsv, BoxKind::Error, "Not PS_Data File !!"},
      {"raw one byte short", shortRaw, BoxKind::Error, "Not PS_Data File !!"},
      {"PSV one byte short", shortPsv, BoxKind::Error, "Not PS_Data File !!"},
      {"PSV header only", psvHeaderOnly, BoxKind::Error, "Not PS_Data File !!"},
      {"MC alone", {'M', 'C'}, BoxKind::Error, "Not PS_Data File !!"},
      {"empty file", {}, BoxKind::Error, "Not PS_Data File !!"},
      {"text file", Bytes(5000, 'a'), BoxKind::Error, "Not PS_Data File !!"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages boxes;
    const std::string path = dir.File("refused.bin");
    CardBuilder::WriteFile(path, c.bytes);
    card::TMko_F_Ac acc(nullptr, false);
    const CardBuilder previous = PreviousCard();
    acc.Image = previous.Image();
    boxes.Expect(c.kind, c.message);
    EXPECT_FALSE(acc.LoadImageFile(path));
    EXPECT_TRUE(acc.Image == previous.Image()) << "the image changed";
  }
}

TEST(ImageFile, VButNotPsvLoadsAsRawWhenBothPlacesHoldACard) {
  ScriptedMessages boxes;
  TempDir dir;
  CardBuilder front = SampleCard();
  front.SetByte(2, 'V');  // "MCV"
  const CardBuilder back = PreviousCard();
  // Bytes 256.. of the file are another card; the file as a whole is read raw.
  Bytes bytes = front.RawBytes();
  bytes.resize(256 + kCard);
  std::copy(back.Image().begin(), back.Image().end(), bytes.begin() + 256);
  const Bytes rawPart(bytes.begin(), bytes.begin() + kCard);
  CardBuilder::WriteFile(dir.File("v.bin"), bytes);
  card::TMko_F_Ac acc(nullptr, false);
  ASSERT_TRUE(acc.LoadImageFile(dir.File("v.bin")));
  EXPECT_TRUE(std::equal(acc.Image.begin(), acc.Image.end(), rawPart.begin()));
}

TEST(ImageFile, FilesThatCannotBeOpenedShowTheSystemsText) {
  TempDir dir;
  SampleCard().WriteRaw(dir.File("card.mcr"));
  const std::string readOnly = dir.File("card.mcr");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  std::filesystem::create_directory(dir.File("folder"));
  struct Case {
    const char* name;
    std::string path;
    int err;
  } const cases[] = {
      {"missing file", dir.File("missing.mcr"), ENOENT},
      {"read-only file", readOnly, EACCES},
      {"a directory", dir.File("folder"), EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages boxes;
    const std::string text = platform::IoError::FromErrno(c.err, c.path).what();
    EXPECT_NE(text.find(std::strerror(c.err)), std::string::npos) << text;
    boxes.Expect(BoxKind::Error, text);
    card::TMko_F_Ac acc(nullptr, false);
    const CardBuilder previous = PreviousCard();
    acc.Image = previous.Image();
    {
      testsupport::ScopedNoPermissionOverride asUser;
      EXPECT_FALSE(acc.LoadImageFile(c.path));
    }
    EXPECT_TRUE(acc.Image == previous.Image());
  }
}

TEST(ImageFile, OnlyOrdinaryFilesAreRead) {
  // A FIFO would block the read for good; a device node is no card image either.
  TempDir dir;
  const std::string fifo = dir.File("pipe.mcr");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    ScriptedMessages boxes;
    card::TMko_F_Ac acc(nullptr, false);
    const CardBuilder previous = PreviousCard();
    acc.Image = previous.Image();
    boxes.Expect(BoxKind::Error, "Not PS_Data File !!");
    EXPECT_FALSE(acc.LoadImageFile(path));
    EXPECT_TRUE(acc.Image == previous.Image());
  }
}

TEST(ImageFile, ReadErrorIsRaised) {
  // Reading the start of this process's own memory file fails with an I/O error.
  ScriptedMessages boxes;
  card::TMko_F_Ac acc(nullptr, false);
  const CardBuilder previous = PreviousCard();
  acc.Image = previous.Image();
  EXPECT_THROW(acc.LoadImageFile("/proc/self/mem"), platform::IoError);
  EXPECT_TRUE(acc.Image == previous.Image());
}

TEST(ImageFile, SaveToANewFileAndLoadItBack) {
  ScriptedMessages boxes;
  TempDir dir;
  card::TMko_F_Ac acc(nullptr, false);
  acc.Image = SampleCard().Image();
  const std::string path = dir.File("new.mcr");
  ASSERT_TRUE(acc.SaveImageFile(path));
  const Bytes written = CardBuilder::ReadFile(path);
  ASSERT_EQ(written.size(), kCard);
  EXPECT_TRUE(std::equal(written.begin(), written.end(), acc.Image.begin()));

  card::TMko_F_Ac again(nullptr, false);
  ASSERT_TRUE(again.LoadImageFile(path));
  EXPECT_TRUE(again.Image == acc.Image);
}

// Saving puts the raw image whole in the file's place and leaves exactly the raw layout: a
// headered or longer file is cut to 131072 bytes (nothing of the old file is left behind the
// image), a shorter one grows to it.
TEST(ImageFile, SaveWritesTheRawLayoutWholeAndNothingElse) {
  ScriptedMessages boxes;
  TempDir dir;
  const CardBuilder old = PreviousCard();
  const CardBuilder card = SampleCard();
  card::TMko_F_Ac acc(nullptr, false);
  acc.Image = card.Image();

  struct Case {
    const char* name;
    Bytes before;
  } const cases[] = {
      {"headered file", old.PsvBytes()},
      {"longer raw file", Concat(old.RawBytes(), Bytes(1000, 0x42))},
      {"shorter file", Bytes(4000, 0x42)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("over.bin");
    CardBuilder::WriteFile(path, c.before);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    ASSERT_TRUE(acc.SaveImageFile(path));
    const Bytes after = CardBuilder::ReadFile(path);
    ASSERT_EQ(after.size(), kCard);
    EXPECT_TRUE(std::equal(acc.Image.begin(), acc.Image.end(), after.begin()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Put in the old file's place whole, its permission bits kept.
    EXPECT_NE(st.st_ino, before.st_ino) << "written in place";
    EXPECT_EQ(st.st_mode, before.st_mode);
  }

  // The old headered file now reads back as the raw image.
  CardBuilder::WriteFile(dir.File("was.psv"), old.PsvBytes());
  ASSERT_TRUE(acc.SaveImageFile(dir.File("was.psv")));
  card::TMko_F_Ac back(nullptr, false);
  ASSERT_TRUE(back.LoadImageFile(dir.File("was.psv")));
  EXPECT_TRUE(back.Image == card.Image());
}

// File Save waits for another writer of the same file to finish before it writes.
TEST(ImageFile, SaveWaitsForAnotherWritersLock) {
  ScriptedMessages boxes;
  TempDir dir;
  const std::string path = dir.File("card.mcr");
  CardBuilder::WriteFile(path, PreviousCard().RawBytes());
  card::TMko_F_Ac acc(nullptr, false);
  acc.Image = SampleCard().Image();

  std::optional<platform::BinaryFile> other(
      platform::BinaryFile::OpenLocked(path, platform::BinaryFile::Mode::ReadWrite));
  std::atomic<bool> released{false};
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The other writer finishes its own work on the file before it lets go.
    other->WriteAt(0, "XY", 2);
    released = true;
    other.reset();
  });
  const bool saved = acc.SaveImageFile(path);
  const bool waited = released;
  writer.join();
  EXPECT_TRUE(saved);
  EXPECT_TRUE(waited) << "the save went ahead while another writer held the file";
  const Bytes after = CardBuilder::ReadFile(path);
  ASSERT_EQ(after.size(), kCard);
  EXPECT_TRUE(std::equal(acc.Image.begin(), acc.Image.end(), after.begin()))
      << "the save came last";
}

TEST(ImageFile, SaveFailuresAreRaised) {
  ScriptedMessages boxes;
  TempDir dir;
  card::TMko_F_Ac acc(nullptr, false);
  acc.Image = SampleCard().Image();
  const std::string readOnly = dir.File("ro.mcr");
  CardBuilder::WriteFile(readOnly, PreviousCard().RawBytes());
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);

  const std::string missingDir = dir.File("no/such/dir.mcr");
  try {
    acc.SaveImageFile(missingDir);
    ADD_FAILURE() << "no error for a missing directory";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(std::string(e.what()), platform::IoError::FromErrno(ENOENT, missingDir).what());
  }
  {
    testsupport::ScopedNoPermissionOverride asUser;
    EXPECT_THROW(acc.SaveImageFile(readOnly), platform::IoError);
  }
  EXPECT_TRUE(CardBuilder::ReadFile(readOnly) == PreviousCard().RawBytes());
  // Read-only for root too, with the reason and the hint.
  try {
    acc.SaveImageFile(readOnly);
    ADD_FAILURE() << "no error for a read-only file";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(std::string(e.what()),
              readOnly + " is read-only (chmod u+w " + readOnly + " lets it be written)");
  }
  EXPECT_TRUE(CardBuilder::ReadFile(readOnly) == PreviousCard().RawBytes());
  // A file size limit of this process's own, below a card's size: the write fails part way
  // (EFBIG, the signal it sends ignored) and the old file stays whole.
  const std::string limited = dir.File("limited.mcr");
  CardBuilder::WriteFile(limited, PreviousCard().RawBytes());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  const rlimit small{rlim_t{2} * card::kBlockSize, saved.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  try {
    acc.SaveImageFile(limited);
  } catch (const platform::IoError& e) {
    error = e.what();
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(error, platform::IoError::FromErrno(EFBIG, limited).what());
  EXPECT_TRUE(CardBuilder::ReadFile(limited) == PreviousCard().RawBytes());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"limited.mcr", "ro.mcr"}));  // no temporary left
}

TEST(ImageFile, FrameAccessRefusals) {
  const card::Frame pattern = [] {
    card::Frame f{};
    for (int i = 0; i < 128; ++i) f[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return f;
  }();
  struct Case {
    const char* name;
    bool formatted;
    bool write;
    int block, frame;
    const char* message;
  } const cases[] = {
      {"read without a card", false, false, 1, 1, "Not assigned File(f) !!"},
      {"read block 16", true, false, 16, 0, "block Num Faled(f) !!"},
      {"read block 255", true, false, 255, 0, "block Num Faled(f) !!"},
      {"read frame 64", true, false, 0, 64, "flame Num Faled(f) !!"},
      {"write block 16", true, true, 16, 0, "block Num Faled !!(f)"},
      {"write frame 64", true, true, 0, 64, "flame Num Faled !!(f)"},
      {"write block 16 without a card", false, true, 16, 0, "block Num Faled !!(f)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedMessages boxes;
    card::TMko_F_Ac acc(nullptr, false);
    if (c.formatted) acc.Image = SampleCard().Image();
    const card::CardImage before = acc.Image.Bytes();
    boxes.Expect(BoxKind::Error, c.message);
    card::Frame data = pattern;
    const auto block = static_cast<std::uint8_t>(c.block);
    const auto frame = static_cast<std::uint8_t>(c.frame);
    EXPECT_FALSE(c.write ? acc.WriteBlockFrame(block, frame, data)
                         : acc.ReadBlockFrame(block, frame, data));
    EXPECT_TRUE(acc.Image == before);
    EXPECT_EQ(data, pattern);
  }
}

TEST(ImageFile, FramesGoToTheirPlaceInTheImage) {
  ScriptedMessages boxes;
  card::TMko_F_Ac acc(nullptr, false);
  const CardBuilder card = SampleCard();
  // No header test on writing: the header frame makes an empty image a card.
  ASSERT_TRUE(acc.WriteBlockFrame(0, 0, card.FrameAt(0, 0)));
  EXPECT_TRUE(acc.HasCard());
  for (const auto& [block, frame] : {std::pair{3, 5}, {15, 63}, {0, 1}, {7, 0}}) {
    const card::Frame f = card.FrameAt(block, frame);
    ASSERT_TRUE(
        acc.WriteBlockFrame(static_cast<std::uint8_t>(block), static_cast<std::uint8_t>(frame), f));
    EXPECT_EQ(card::GetFrame(acc.Image, block, frame), f);
    card::Frame read{};
    ASSERT_TRUE(acc.ReadBlockFrame(static_cast<std::uint8_t>(block),
                                   static_cast<std::uint8_t>(frame), read));
    EXPECT_EQ(read, f);
  }
  EXPECT_EQ(acc.Image[3 * 8192 + 5 * 128 - 1], 0) << "nothing written before the frame";
}

}  // namespace
