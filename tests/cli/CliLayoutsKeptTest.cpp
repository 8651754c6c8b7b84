// mekoru-cli writing over image files of other tools' layouts: every command that writes an
// existing file keeps its layout (the header as it was, the DexDrive comments of the saves that
// stay, a signature made anew); single-save files hold one save; the comments and signatures
// list shows; the comment command.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "card/CardFormat.h"
#include "card/ImageFormats.h"
#include "card/SaveSignature.h"

namespace {

using clitest::Fixture;
using clitest::HasLine;
using testsupport::CardBuilder;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCard = 131072;
constexpr std::size_t kGmeHeader = 3904;

CardBuilder Card() {
  CardBuilder b;
  b.AddSave({.entries = {2, 5, 3}, .title = "LONG ONE", .fileName = "BASLUS-01234LONG"});
  b.AddSave({.entries = {7}, .title = "SHORT", .fileName = "BESCES-00007SHORT", .dataSeed = 9});
  b.AddSave({.entries = {9}, .title = "GONE", .deleted = true, .dataSeed = 4});
  return b;
}

std::size_t CommentAt(int entry) { return 64 + static_cast<std::size_t>(entry - 1) * 256; }

void PutText(Bytes& file, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
}

// A .gme as another tool writes one: comments on saves 2, 7 and the deleted 9, a stale comment
// on the free entry 1, and header bytes of its own.
Bytes GmeFile(const card::CardImage& image) {
  Bytes file = card::FindImageFormat("gme")->write(image);
  PutText(file, CommentAt(2), "level 4, all keys");
  PutText(file, CommentAt(7), "before the boss");
  PutText(file, CommentAt(9), "deleted by mistake");
  PutText(file, CommentAt(1), "an old save's note");
  file[12] = 0x42;
  file[60] = 0x17;
  return file;
}

// A .vmp with a seed of its own (the handheld's, not the one we would make), signed.
Bytes VmpFile(const card::CardImage& image) {
  Bytes file = card::FindImageFormat("vmp")->write(image);
  for (std::size_t i = 0; i < 20; ++i) file[0x0C + i] = static_cast<std::uint8_t>(0xC0 + i);
  const card::Sha1Digest signature = card::SaveSignature(file, 0x0C, 0x20);
  std::copy(signature.begin(), signature.end(), file.begin() + 0x20);
  return file;
}

// A .mem with header bytes another tool put there.
Bytes MemFile(const card::CardImage& image) {
  Bytes file = card::FindImageFormat("vgs")->write(image);
  file[40] = 0x5A;
  file[63] = 0x01;
  return file;
}

bool SignedVmp(const Bytes& file) {
  const card::Sha1Digest signature = card::SaveSignature(file, 0x0C, 0x20);
  return file.size() == 0x80 + kCard &&
         std::equal(signature.begin(), signature.end(), file.begin() + 0x20);
}

std::string CommentIn(const Bytes& file, int entry) {
  const auto at = file.begin() + static_cast<std::ptrdiff_t>(CommentAt(entry));
  return {at, std::find(at, at + 256, std::uint8_t{0})};
}

struct Layout {
  const char* file;
  const char* format;
  std::function<Bytes(const card::CardImage&)> make;
  std::size_t header;
};

const std::vector<Layout>& Layouts() {
  static const std::vector<Layout> layouts = {
      {"card.gme", "gme", GmeFile, kGmeHeader},
      {"card.vmp", "vmp", VmpFile, 0x80},
      {"card.mem", "vgs", MemFile, 64},
  };
  return layouts;
}

// The header bytes a write may change: the DexDrive's copy of the state and next bytes and its
// comments, the handheld's signature.
bool MayChange(const Layout& layout, std::size_t at) {
  if (std::string_view(layout.format) == "gme") return (at >= 22 && at < 54) || at >= 64;
  if (std::string_view(layout.format) == "vmp") return at >= 0x20 && at < 0x34;
  return false;
}

struct Command {
  const char* name;
  std::function<std::vector<std::string>(const Fixture&, const std::string&)> args;
  // The comments of entries 1, 2, 7, 9 afterwards.
  std::vector<std::string> comments;
};

TEST(CliLayoutsKept, EveryWriteKeepsTheFilesLayout) {
  Fixture run;
  CardBuilder other;
  other.AddSave({.entries = {1, 4}, .title = "NEWCOMER", .dataSeed = 6});
  other.WriteRaw(run.File("other.mcr"));
  CardBuilder single;
  single.AddSave({.entries = {3}, .title = "SINGLE", .dataSeed = 8});
  CardBuilder::WriteFile(run.File("one.mcs"),
                         card::FindImageFormat("mcs")->writeSave(*card::SaveAt(single.Image(), 3)));
  const std::vector<Command> commands = {
      // The new save takes entries 1 and 4: the stale comment of entry 1 goes.
      {"copy",
       [](const Fixture& f, const std::string& file) {
         return std::vector<std::string>{"copy", f.File("other.mcr"), file, "--entry", "1"};
       },
       {"", "level 4, all keys", "before the boss", "deleted by mistake"}},
      {"delete",
       [](const Fixture&, const std::string& file) {
         return std::vector<std::string>{"delete", file, "--entry", "7"};
       },
       {"an old save's note", "level 4, all keys", "before the boss", "deleted by mistake"}},
      {"import",
       [](const Fixture& f, const std::string& file) {
         return std::vector<std::string>{"import", f.File("one.mcs"), file};
       },
       {"", "level 4, all keys", "before the boss", "deleted by mistake"}},
      {"undelete",
       [](const Fixture&, const std::string& file) {
         return std::vector<std::string>{"undelete", file, "--entry", "9"};
       },
       {"an old save's note", "level 4, all keys", "before the boss", "deleted by mistake"}},
      {"format",
       [](const Fixture&, const std::string& file) {
         return std::vector<std::string>{"format", file, "--yes"};
       },
       {"", "", "", ""}},
  };
  for (const Layout& layout : Layouts()) {
    for (const Command& command : commands) {
      SCOPED_TRACE(std::string(command.name) + " " + layout.file);
      const std::string path = run.File(layout.file);
      const Bytes before = layout.make(Card().Image());
      CardBuilder::WriteFile(path, before);
      const clitest::Result r = run(command.args(run, path));
      ASSERT_EQ(r.status, cli::kExitOk) << r;
      const Bytes after = CardBuilder::ReadFile(path);
      ASSERT_EQ(after.size(), before.size());
      card::ImageFileRead read = card::ReadImageFile(path);
      ASSERT_NE(read.format, nullptr) << read.refusal->reason;
      EXPECT_EQ(read.format->name, layout.format);
      for (std::size_t at = 0; at < layout.header; ++at)
        if (!MayChange(layout, at)) {
          EXPECT_EQ(after[at], before[at]) << "header byte " << at;
        }
      EXPECT_NE(read.layout.signature, card::SignatureCheck::kBad);
      if (std::string_view(layout.format) == "vmp") {
        EXPECT_TRUE(SignedVmp(after));
      }
      if (std::string_view(layout.format) == "gme") {
        const std::vector<int> entries = {1, 2, 7, 9};
        for (std::size_t i = 0; i < entries.size(); ++i)
          EXPECT_EQ(CommentIn(after, entries[i]), command.comments[i]) << "entry " << entries[i];
        // The header's copies of each entry's state and next byte.
        for (std::size_t e = 1; e <= 15; ++e) {
          EXPECT_EQ(after[21 + e], after[kGmeHeader + 128 * e]) << e;
          EXPECT_EQ(after[37 + e], after[kGmeHeader + 128 * e + 8]) << e;
        }
      }
    }
  }
}

// check --repair writes a damaged directory back in the file's own layout too.
TEST(CliLayoutsKept, ARepairKeepsTheFilesLayout) {
  Fixture run;
  CardBuilder damaged = Card();
  damaged.SetDirByte(7, 127, static_cast<std::uint8_t>(damaged.DirFrame(7)[127] ^ 0x55), false);
  for (const Layout& layout : Layouts()) {
    SCOPED_TRACE(layout.file);
    const std::string path = run.File(layout.file);
    const Bytes before = layout.make(damaged.Image());
    CardBuilder::WriteFile(path, before);
    const clitest::Result r = run({"check", path, "--repair"});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const Bytes after = CardBuilder::ReadFile(path);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[layout.header + card::FrameOffset(0, 7) + 127], Card().DirFrame(7)[127])
        << "repaired";
    for (std::size_t at = 0; at < layout.header; ++at)
      if (!MayChange(layout, at)) {
        EXPECT_EQ(after[at], before[at]) << "header byte " << at;
      }
    if (std::string_view(layout.format) == "vmp") {
      EXPECT_TRUE(SignedVmp(after));
    }
    if (std::string_view(layout.format) == "gme") {
      EXPECT_EQ(CommentIn(after, 7), "before the boss");
    }
  }
}

// A file holding a single save: every command that would leave it holding other than that
// save is refused before anything is written, naming the file and the command meant.
TEST(CliLayoutsKept, ASingleSaveFileHoldsOneSave) {
  Fixture run;
  Card().WriteRaw(run.File("card.mcr"));
  CardBuilder single;
  single.AddSave({.entries = {3}, .title = "SINGLE", .dataSeed = 8});
  const Bytes mcs = card::FindImageFormat("mcs")->writeSave(*card::SaveAt(single.Image(), 3));
  const std::string x = run.File("x.mcs");
  const std::string named = run.File("x.mcd");  // a card's name, a single save's bytes
  const std::string holdsNoOther =
      "is a single save (mcs) and holds no other: `import` puts a single save into a card "
      "image, `convert` makes a card image of it; nothing was done";
  const struct {
    std::vector<std::string> args;
    std::string file;
    std::string says;
  } cases[] = {
      {{"copy", run.File("card.mcr"), x, "--entry", "7"}, x, holdsNoOther},
      {{"delete", x, "--entry", "1"},
       x,
       "is a single save (mcs) and holds no other: a delete would leave it holding none (remove "
       "the file itself); nothing was done"},
      {{"import", x, named}, named, holdsNoOther},
      {{"undelete", x, "--entry", "1"}, x, holdsNoOther},
      {{"format", named},
       named,
       "is a single save (mcs), which holds no card: `convert` makes a card image of it; "
       "nothing was written"},
      {{"restore", x, "--yes", "--device", "virtual:" + run.File("card.mcr")},
       x,
       "is a single save; `import` puts it onto the card beside the saves there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    CardBuilder::WriteFile(x, mcs);
    CardBuilder::WriteFile(named, mcs);
    const Bytes card = CardBuilder::ReadFile(run.File("card.mcr"));
    const clitest::Result r = run(c.args);
    EXPECT_EQ(r.status, cli::kExitFailed) << r;
    EXPECT_TRUE(HasLine(r.err, "mekoru-cli: " + c.args.front() + ": " + c.file + " " + c.says))
        << r;
    EXPECT_EQ(CardBuilder::ReadFile(x), mcs);
    EXPECT_EQ(CardBuilder::ReadFile(named), mcs);
    EXPECT_EQ(CardBuilder::ReadFile(run.File("card.mcr")), card);
  }
  // A new file named as a single save is not made a card.
  const clitest::Result newName =
      run({"copy", run.File("card.mcr"), run.File("new.mcs"), "--entry", "7"});
  EXPECT_EQ(newName.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(newName.err, "mekoru-cli: copy: " + run.File("new.mcs") +
                                       " names a single-save file, which holds one save and no "
                                       "card; `export` writes one save to a single-save file; "
                                       "nothing was written"))
      << newName;
}

// list shows a .gme's comments and whether a signed file's signature matches; the comment
// command sets, shows and clears a comment, and refuses every other layout.
TEST(CliLayoutsKept, CommentsAndSignaturesAreListed) {
  Fixture run;
  const std::string gme = run.File("card.gme");
  CardBuilder::WriteFile(gme, GmeFile(Card().Image()));
  const clitest::Result text = run({"list", gme});
  ASSERT_EQ(text.status, cli::kExitOk) << text;
  EXPECT_TRUE(HasLine(text.out, gme + " (gme)")) << text.out;
  EXPECT_TRUE(HasLine(text.out, "ENTRY  COMMENT")) << text.out;
  EXPECT_TRUE(HasLine(text.out, "    2  level 4, all keys")) << text.out;
  EXPECT_TRUE(HasLine(text.out, "    9  deleted by mistake")) << text.out;
  const clitest::Result json = run({"list", gme, "--json"});
  EXPECT_NE(json.out.find("\"region\": \"America\", \"comment\": \"level 4, all keys\"}"),
            std::string::npos)
      << json.out;

  ASSERT_EQ(run({"comment", gme, "--entry", "7", "--set", "\xE3\x81\x82 new"}).status,
            cli::kExitOk);
  const clitest::Result shown = run({"comment", gme, "--entry", "7"});
  EXPECT_EQ(shown.out, "\xE3\x81\x82 new\n");
  EXPECT_EQ(CommentIn(CardBuilder::ReadFile(gme), 7), "\x82\xA0 new");
  EXPECT_EQ(CommentIn(CardBuilder::ReadFile(gme), 2), "level 4, all keys");
  const clitest::Result cleared = run({"comment", gme, "--entry", "7", "--clear"});
  EXPECT_EQ(cleared.out, "cleared the comment of entry 7 of " + gme + "\n");
  EXPECT_EQ(CommentIn(CardBuilder::ReadFile(gme), 7), "");
  const clitest::Result tooLong =
      run({"comment", gme, "--entry", "2", "--set", std::string(256, 'a')});
  EXPECT_EQ(tooLong.status, cli::kExitFailed);
  // A character Shift-JIS has no bytes for is named.
  const clitest::Result unencodable =
      run({"comment", gme, "--entry", "2", "--set", "caf\xC3\xA9 \xF0\x9F\x98\x80"});
  EXPECT_TRUE(HasLine(unencodable.err,
                      "mekoru-cli: comment: TEXT holds a character that Shift-JIS has no bytes "
                      "for: '\xC3\xA9' (U+00E9)"))
      << unencodable;
  EXPECT_EQ(CommentIn(CardBuilder::ReadFile(gme), 2), "level 4, all keys");
  const clitest::Result notASave = run({"comment", gme, "--entry", "5", "--set", "x"});
  EXPECT_EQ(notASave.status, cli::kExitFailed);

  const std::string vmp = run.File("card.vmp");
  Bytes signedFile = VmpFile(Card().Image());
  CardBuilder::WriteFile(vmp, signedFile);
  EXPECT_TRUE(HasLine(run({"list", vmp}).out, vmp + " (vmp, signature ok)"));
  EXPECT_NE(run({"list", vmp, "--json"}).out.find("\"format\": \"vmp\", \"signature\": \"ok\""),
            std::string::npos);
  signedFile[0x20] ^= 1;  // the signature no longer matches: still read, and said
  CardBuilder::WriteFile(vmp, signedFile);
  const clitest::Result bad = run({"list", vmp, "--json"});
  EXPECT_EQ(bad.status, cli::kExitOk);
  EXPECT_NE(bad.out.find("\"signature\": \"bad\""), std::string::npos) << bad.out;
  const clitest::Result refused = run({"comment", vmp, "--entry", "2", "--set", "x"});
  EXPECT_EQ(refused.status, cli::kExitFailed);
  EXPECT_TRUE(HasLine(refused.err,
                      "mekoru-cli: comment: " + vmp +
                          " is a PSP / PS Vita card image (signed 128-byte header), which holds "
                          "no comments: only a DexDrive card image (.gme) does; nothing was "
                          "changed"))
      << refused;
  // A write signs the file anew.
  ASSERT_EQ(run({"delete", vmp, "--entry", "7"}).status, cli::kExitOk);
  EXPECT_TRUE(SignedVmp(CardBuilder::ReadFile(vmp)));

  // The PS3's save carries one too; the other layouts none.
  const std::string psv = run.File("save.psv");
  ASSERT_EQ(run({"export", vmp, "--entry", "2", "--out", psv}).status, cli::kExitOk);
  EXPECT_TRUE(HasLine(run({"list", psv}).out, psv + " (psv, signature ok)"));
  Bytes ps3 = CardBuilder::ReadFile(psv);
  ps3.back() ^= 1;
  CardBuilder::WriteFile(psv, ps3);
  EXPECT_TRUE(HasLine(run({"list", psv}).out, psv + " (psv, signature bad)"));
  EXPECT_NE(run({"list", gme, "--json"}).out.find("\"format\": \"gme\", \"signature\": \"none\""),
            std::string::npos);
}

// convert carries a .gme's comments (and the rest of its header) into a .gme.
TEST(CliLayoutsKept, ConvertCarriesTheComments) {
  Fixture run;
  const Bytes gme = GmeFile(Card().Image());
  CardBuilder::WriteFile(run.File("in.gme"), gme);
  ASSERT_EQ(run({"convert", run.File("in.gme"), run.File("out.gme")}).status, cli::kExitOk);
  EXPECT_EQ(CardBuilder::ReadFile(run.File("out.gme")), gme);
  ASSERT_EQ(run({"convert", run.File("in.gme"), run.File("out.mcr")}).status, cli::kExitOk);
  ASSERT_EQ(run({"convert", run.File("out.mcr"), run.File("again.gme")}).status, cli::kExitOk);
  EXPECT_EQ(CommentIn(CardBuilder::ReadFile(run.File("again.gme")), 2), "");
}

}  // namespace
