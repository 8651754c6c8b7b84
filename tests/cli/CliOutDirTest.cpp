// mekoru-cli convert IN... --out-dir DIR and export SOURCE --all --out-dir DIR: each file named
// after its input or its save, safely and distinctly; nothing replaced without --force; a file
// that fails named with its reason while the others are written; the exit status and the summary
// line; each file recorded in the write history as a write of one file is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CliTestSupport.h"
#include "card/ImageFormats.h"
#include "card/SaveName.h"
#include "cli/commands/OutDir.h"

namespace {

namespace fs = std::filesystem;
using clitest::Fixture;
using clitest::HasLine;
using clitest::ImageFromFile;
using clitest::Lines;
using testsupport::CardBuilder;
using testsupport::SameImage;

CardBuilder Source() {
  CardBuilder b;
  b.AddSave({.entries = {1}, .title = "FIRST", .fileName = "BASLUS-00067DRACULA", .dataSeed = 1});
  b.AddSave({.entries = {2, 4, 3}, .title = "LONG", .fileName = "BISLPS-01234LONG", .dataSeed = 2});
  b.AddSave({.entries = {6}, .title = "GONE", .deleted = true, .dataSeed = 3});
  b.AddSave({.entries = {7}, .title = "LAST", .fileName = "BESCES-00007LAST", .dataSeed = 4});
  return b;
}

// The names of the files in dir, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The parts one after the other.
template <typename... Parts>
std::string Cat(const Parts&... parts) {
  std::string text;
  (text.append(std::string_view(parts)), ...);
  return text;
}

TEST(CliOutDir, SafeFileNames) {
  const struct {
    std::string name;
    std::string safe;
  } cases[] = {
      {"BASLUS-00067DRACULA", "BASLUS-00067DRACULA"},
      {"BA/../X", "BA_.._X"},
      {"..", "__"},
      {".", "_"},
      {".hidden", "_hidden"},
      {"-rf", "_rf"},
      {"ends.", "ends_"},
      {"ends ", "ends_"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("\x01\x1b[31mRED\x7f", 10), "__[31mRED_"},
      {std::string("tab\there\nline", 13), "tab_here_line"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 stays
      {"\x83\x81\x83\x52", "___R"},    // Shift-JIS is no UTF-8
      {"\xc0\xaf", "__"},              // an overlong '/'
      {"\xed\xa0\x80", "___"},         // a surrogate
      {"\xc2\x85next", "__next"},      // U+0085, a control character
      {"cut\xe3\x81", "cut__"},        // a character cut short
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(cli::ShownName(c.name));
    EXPECT_EQ(cli::SafeFileName(c.name), c.safe);
  }
  EXPECT_EQ(cli::ShownName(std::string("a\x01\\b\xff", 5)), "a\\x01\\\\b\\xFF");
}

TEST(CliOutDir, DistinctNamesInEitherCase) {
  cli::DistinctNames names;
  const struct {
    std::string stem;
    std::string extension;
    std::string name;
  } cases[] = {
      {"SAVE", ".mcs", "SAVE.mcs"},   {"SAVE", ".mcs", "SAVE~2.mcs"},
      {"save", ".MCS", "save~3.MCS"}, {"SAVE~4", ".mcs", "SAVE~4.mcs"},
      {"SAVE", ".mcs", "SAVE~5.mcs"}, {"SAVE", ".psv", "SAVE.psv"},
      {"SAVE", "", "SAVE"},           {"SAVE", "", "SAVE~2"},
  };
  for (const auto& c : cases) EXPECT_EQ(names.Take(c.stem, c.extension), c.name) << c.stem;
  // A long name is cut to 255 bytes, never inside a character.
  const std::string longStem = "x" + [] {
    std::string s;
    for (int k = 0; k < 200; ++k) s += "\xc3\xa9";
    return s;
  }();
  const std::string cut = names.Take(longStem, ".gme");
  EXPECT_LE(cut.size(), 255U);
  EXPECT_TRUE(cut.ends_with("\xc3\xa9.gme")) << cut.substr(cut.size() - 8);
  EXPECT_EQ(cli::SafeFileName(cut), cut);
  const std::string second = names.Take(longStem, ".gme");
  EXPECT_LE(second.size(), 255U);
  EXPECT_TRUE(second.ends_with("~2.gme"));
}

// Every card layout: each IN into DIR named after it, in that layout, the same card.
TEST(CliOutDir, ConvertWritesEachInIntoDirInTheLayout) {
  const struct {
    const char* format;
    const char* extension;
  } cases[] = {
      {"raw", ".mcr"}, {"psv-header", ".bin"}, {"gme", ".gme"},
      {"vgs", ".mem"}, {"vmp", ".vmp"},        {"mcx-card", ".bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Fixture run;
    Source().WriteRaw(run.File("first.mcr"));
    ASSERT_EQ(run({"convert", run.File("first.mcr"), run.File("second.gme")}).status, 0);
    ASSERT_EQ(
        run({"export", run.File("first.mcr"), "--entry", "2", "--out", run.File("one.mcs")}).status,
        0);
    const std::string dir = run.File("out");
    const clitest::Result r = run({"convert", run.File("first.mcr"), run.File("second.gme"),
                                   run.File("one.mcs"), "--out-dir", dir, "--format", c.format});
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const std::string ext = c.extension;
    const std::string fmt = std::string(" (") + c.format + ")";
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "created directory " + dir,
                  Cat("converted ", run.File("first.mcr"), " (raw) to ", dir, "/first", ext, fmt),
                  Cat("converted ", run.File("second.gme"), " (gme) to ", dir, "/second", ext, fmt),
                  Cat("converted ", run.File("one.mcs"), " (mcs) to ", dir, "/one", ext, fmt),
                  "converted 3 of 3 card images into " + dir}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"first" + ext, "one" + ext, "second" + ext}));
    for (const char* name : {"first", "second"}) {
      const std::string file = Cat(dir, "/", name, ext);
      const clitest::Result listed = run({"list", file, "--json"});
      EXPECT_NE(listed.out.find("\"format\": \"" + std::string(c.format) + "\""), std::string::npos)
          << listed;
      const std::string back = run.File(std::string(name) + "-back.mcr");
      ASSERT_EQ(run({"convert", file, back}).status, 0);
      EXPECT_TRUE(SameImage(ImageFromFile(back), Source().Image()));
    }
  }
}

// Every single-save layout, mcs by default: each save in a file named after it, which reads
// back as the save, under its own name.
TEST(CliOutDir, ExportWritesEverySaveNamedAfterIt) {
  const struct {
    std::vector<std::string> format;
    const char* name;
    const char* extension;
  } cases[] = {
      {{}, "mcs", ".mcs"},
      {{"--format", "mcs"}, "mcs", ".mcs"},
      {{"--format", "psv"}, "psv", ".psv"},
      {{"--format", "ar"}, "ar", ".psx"},
      {{"--format", "raw-save"}, "raw-save", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture run;
    Source().WriteRaw(run.File("card.mcr"));
    const std::string dir = run.File("saves");
    std::vector<std::string> args = {"export", run.File("card.mcr"), "--all", "--out-dir", dir};
    args.insert(args.end(), c.format.begin(), c.format.end());
    const clitest::Result r = run(args);
    ASSERT_EQ(r.status, cli::kExitOk) << r;
    const std::string ext = c.extension;
    const std::string fmt = std::string(" (") + c.name + ")";
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "created directory " + dir,
                  Cat("exported entry 1 (1 block(s)) to ", dir, "/BASLUS-00067DRACULA", ext, fmt),
                  Cat("exported entry 2 (3 block(s)) to ", dir, "/BISLPS-01234LONG", ext, fmt),
                  Cat("exported entry 7 (1 block(s)) to ", dir, "/BESCES-00007LAST", ext, fmt),
                  "exported 3 of 3 saves into " + dir}));
    EXPECT_EQ(r.err, "");
    const struct {
      std::uint8_t entry;
      const char* name;
    } saves[] = {{1, "BASLUS-00067DRACULA"}, {2, "BISLPS-01234LONG"}, {7, "BESCES-00007LAST"}};
    for (const auto& s : saves) {
      const std::string file = Cat(dir, "/", s.name, ext);
      ASSERT_EQ(run({"convert", file, run.File("back.mcr")}).status, cli::kExitOk) << file;
      const auto back = card::SaveAt(ImageFromFile(run.File("back.mcr")), 1);
      const auto original = card::SaveAt(Source().Image(), s.entry);
      ASSERT_TRUE(back && original);
      EXPECT_EQ(back->blocks, original->blocks);
      EXPECT_EQ(card::SaveName(back->directory), s.name);
    }
  }
  // The saves of the entries given, in their order.
  Fixture run;
  Source().WriteRaw(run.File("card.mcr"));
  const clitest::Result r = run({"export", run.File("card.mcr"), "--entry", "7", "--entry", "1",
                                 "--out-dir", run.File("two")});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  EXPECT_EQ(Listing(run.File("two")),
            (std::vector<std::string>{"BASLUS-00067DRACULA.mcs", "BESCES-00007LAST.mcs"}));
  EXPECT_TRUE(HasLine(r.out, "exported 2 of 2 saves into " + run.File("two"))) << r;
}

// Names that would leave DIR, hide, hold control characters or what a file system refuses, or
// that two saves share (in either case): each save gets a file of its own, inside DIR.
TEST(CliOutDir, SaveNamesBecomeSafeAndDistinctFileNames) {
  Fixture run;
  CardBuilder b;
  const struct {
    std::string name;
    std::string file;
  } saves[] = {
      {"BA/../../ESCAPE", "BA_.._.._ESCAPE.mcs"},
      {"..", "__.mcs"},
      {std::string("\x01\x1b[2J", 5), "__[2J.mcs"},
      {"A:B*C?", "A_B_C_.mcs"},
      {"BASLUS-00001SAME", "BASLUS-00001SAME.mcs"},
      {"BASLUS-00001SAME", "BASLUS-00001SAME~2.mcs"},
      {"baslus-00001same", "baslus-00001same~3.mcs"},
      {"-rf", "_rf.mcs"},
      {"", "entry-9.mcs"},
  };
  int entry = 1;
  for (const auto& s : saves) {
    b.AddSave({.entries = {entry},
               .title = "T" + std::to_string(entry),
               .fileName = s.name.empty() ? "X" : s.name,
               .dataSeed = static_cast<std::uint8_t>(entry)});
    if (s.name.empty())
      b.SetDirByte(entry, static_cast<int>(card::kSaveNameOffset), 0);  // no name at all
    ++entry;
  }
  b.WriteRaw(run.File("card.mcr"));
  fs::create_directory(run.File("in"));
  const std::string dir = run.File("in/saves");
  const clitest::Result r = run({"export", run.File("card.mcr"), "--all", "--out-dir", dir});
  ASSERT_EQ(r.status, cli::kExitOk) << r;
  std::vector<std::string> expected;
  entry = 1;
  for (const auto& s : saves) {
    expected.push_back(s.file);
    EXPECT_TRUE(HasLine(r.out, "exported entry " + std::to_string(entry++) + " (1 block(s)) to " +
                                   dir + "/" + s.file + " (mcs)"))
        << s.file << "\n"
        << r;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Listing(dir), expected);
  // Nothing beside DIR, nor above it.
  EXPECT_EQ(Listing(run.File("in")), (std::vector<std::string>{"saves"}));
  EXPECT_EQ(Listing(run.dir.Path()), (std::vector<std::string>{"card.mcr", "in"}));
  // No control character reaches the terminal.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);

  // A raw save is read under its file's name: where that is not the save's own, it is said.
  const clitest::Result raw =
      run({"export", run.File("card.mcr"), "--entry", "1", "--entry", "3", "--entry", "5",
           "--out-dir", run.File("raw"), "--format", "raw-save"});
  ASSERT_EQ(raw.status, cli::kExitOk) << raw;
  EXPECT_EQ(Lines(raw.err),
            (std::vector<std::string>{
                "mekoru-cli: export: the save at entry 1 is named \"BA/../../ESCAPE\", which is "
                "not its file's name: " +
                    run.File("raw/BA_.._.._ESCAPE") + " is read as a save of that file's name",
                "mekoru-cli: export: the save at entry 3 is named \"\\x01\\x1B[2J\", which is not "
                "its file's name: " +
                    run.File("raw/__[2J") + " is read as a save of that file's name"}));
}

// A file already in DIR: left as it is and named without --force, the others written, exit 1;
// replaced with --force, but never through a symbolic link.
TEST(CliOutDir, AFileThereIsReplacedOnlyWithForce) {
  for (const bool convert : {true, false}) {
    SCOPED_TRACE(convert ? "convert" : "export");
    Fixture run;
    Source().WriteRaw(run.File("a.mcr"));
    Source().WriteRaw(run.File("b.mcr"));
    const std::string dir = run.File("out");
    fs::create_directory(dir);
    const std::string there = dir + (convert ? "/a.gme" : "/BISLPS-01234LONG.mcs");
    const std::string other = dir + (convert ? "/b.gme" : "/BASLUS-00067DRACULA.mcs");
    CardBuilder::WriteFile(there, Text("keep me"));
    const std::vector<std::string> args =
        convert ? std::vector<std::string>{"convert",
                                           run.File("a.mcr"),
                                           run.File("b.mcr"),
                                           "--out-dir",
                                           dir,
                                           "--format",
                                           "gme"}
                : std::vector<std::string>{"export", run.File("a.mcr"), "--entry", "2", "--entry",
                                           "1",      "--out-dir",       dir};
    const std::string summary = convert ? "converted " : "exported ";
    const std::string unit = convert ? " card images into " : " saves into ";

    const clitest::Result kept = run(args);
    EXPECT_EQ(kept.status, cli::kExitFailed) << kept;
    EXPECT_EQ(Lines(kept.err),
              (std::vector<std::string>{"mekoru-cli: " + args[0] + ": " + there +
                                        " is there already; it was not replaced (--force "
                                        "replaces it)"}));
    EXPECT_EQ(Lines(kept.out).back(), Cat(summary, "1 of 2", unit, dir,
                                          ": 1 skipped (there already: --force replaces it)"));
    EXPECT_EQ(CardBuilder::ReadFile(there), Text("keep me"));
    EXPECT_TRUE(fs::exists(other));

    std::vector<std::string> forced = args;
    forced.push_back("--force");
    const clitest::Result replaced = run(forced);
    EXPECT_EQ(replaced.status, cli::kExitOk) << replaced;
    EXPECT_EQ(replaced.err, "");
    const std::vector<std::string> lines = Lines(replaced.out);
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.ends_with(", replacing the file there"); }),
              2)
        << replaced;
    EXPECT_EQ(lines.back(), Cat(summary, "2 of 2", unit, dir));
    EXPECT_NE(CardBuilder::ReadFile(there), Text("keep me"));

    // A link in DIR to a file outside it: not followed, even with --force.
    CardBuilder::WriteFile(run.File("outside"), Text("outside"));
    fs::remove(there);
    fs::create_symlink(run.File("outside"), there);
    const clitest::Result linked = run(forced);
    EXPECT_EQ(linked.status, cli::kExitFailed) << linked;
    EXPECT_TRUE(HasLine(linked.err, "mekoru-cli: " + args[0] + ": " + there +
                                        " is a symbolic link; it was not replaced"))
        << linked;
    EXPECT_EQ(Lines(linked.out).back(), Cat(summary, "1 of 2", unit, dir, ": 1 failed"));
    EXPECT_EQ(CardBuilder::ReadFile(run.File("outside")), Text("outside"));
    EXPECT_TRUE(fs::is_symlink(there));
  }
}

// An IN that cannot be read, or a save that cannot, is named with the reason; the others are
// written; exit status 1.
TEST(CliOutDir, AFailureAmongGoodOnesStopsNothingElse) {
  Fixture run;
  Source().WriteRaw(run.File("good.mcr"));
  Source().WriteRaw(run.File("also.mcr"));
  CardBuilder::WriteFile(run.File("notes.mcr"), Text("not a card"));
  const std::string dir = run.File("out");
  const clitest::Result r =
      run({"convert", run.File("good.mcr"), run.File("missing.mcr"), run.File("notes.mcr"),
           run.File("also.mcr"), "--out-dir", dir, "--format", "vmp"});
  EXPECT_EQ(r.status, cli::kExitFailed) << r;
  EXPECT_EQ(Listing(dir), (std::vector<std::string>{"also.vmp", "good.vmp"}));
  const std::vector<std::string> err = Lines(r.err);
  ASSERT_EQ(err.size(), 2U) << r;
  EXPECT_TRUE(err[0].starts_with("mekoru-cli: convert: cannot load " + run.File("missing.mcr") +
                                 " as a card image: No such file or directory"))
      << err[0];
  EXPECT_TRUE(err[1].starts_with("mekoru-cli: convert: cannot load " + run.File("notes.mcr") +
                                 " as a card image"))
      << err[1];
  EXPECT_EQ(Lines(r.out).back(), "converted 2 of 4 card images into " + dir + ": 2 failed");

  // The card, a save's block failing to read: that save is named, the others are written.
  Fixture card;
  Source().WriteRaw(card.File("card.mcr"));
  card.UseFaultyCard([](clitest::FaultyCard& c) { c.FailFrame('R', 4, 10, -1); });
  const std::string saves = card.File("saves");
  const clitest::Result e = card({"export", "card", "--all", "--out-dir", saves, "--device",
                                  "virtual:" + card.File("card.mcr"), "--retries", "0"});
  EXPECT_EQ(e.status, cli::kExitFailed) << e;
  EXPECT_TRUE(HasLine(e.err, "mekoru-cli: export: the save at entry 2 could not be read; " + saves +
                                 "/BISLPS-01234LONG.mcs was not written"))
      << e;
  EXPECT_EQ(Listing(saves),
            (std::vector<std::string>{"BASLUS-00067DRACULA.mcs", "BESCES-00007LAST.mcs"}));
  EXPECT_EQ(Lines(e.out).back(), "exported 2 of 3 saves into " + saves + ": 1 failed");
}

TEST(CliOutDir, TheDirectoryIsMadeAndSaidOrRefused) {
  Fixture run;
  Source().WriteRaw(run.File("card.mcr"));
  // Made with its parents.
  const std::string deep = run.File("a/b/c");
  const clitest::Result made = run({"export", run.File("card.mcr"), "--all", "--out-dir", deep});
  ASSERT_EQ(made.status, cli::kExitOk) << made;
  EXPECT_EQ(Lines(made.out).front(), "created directory " + deep);
  // There already: not said.
  const clitest::Result again =
      run({"export", run.File("card.mcr"), "--entry", "7", "--out-dir", run.File("a")});
  ASSERT_EQ(again.status, cli::kExitOk) << again;
  EXPECT_EQ(again.out.find("created"), std::string::npos) << again;
  // A file where DIR would be.
  CardBuilder::WriteFile(run.File("file"), Text("x"));
  const clitest::Result file =
      run({"convert", run.File("card.mcr"), "--out-dir", run.File("file"), "--format", "raw"});
  EXPECT_EQ(file.status, cli::kExitFailed) << file;
  EXPECT_EQ(Lines(file.err),
            (std::vector<std::string>{"mekoru-cli: convert: " + run.File("file") +
                                      " is not a directory; nothing was written"}));
  EXPECT_EQ(file.out, "");
  // No save to write: no directory either.
  CardBuilder().WriteRaw(run.File("empty.mcr"));
  const clitest::Result none =
      run({"export", run.File("empty.mcr"), "--all", "--out-dir", run.File("none")});
  EXPECT_EQ(none.status, cli::kExitOk) << none;
  EXPECT_EQ(none.out, run.File("empty.mcr") + " holds no save; nothing was written\n");
  EXPECT_FALSE(fs::exists(run.File("none")));
}

TEST(CliOutDir, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"convert"}, "convert needs 2 operands (mekoru-cli convert --help)"},
      {{"convert", "a.mcr"}, "convert needs 2 operands (mekoru-cli convert --help)"},
      {{"convert", "a.mcr", "b.mcr", "c.mcr"}, "too many operands for convert: 'c.mcr'"},
      {{"convert", "a.mcr", "b.gme", "--force"},
       "convert: --force goes with --out-dir (convert IN OUT replaces OUT)"},
      {{"convert", "--out-dir", "d", "--format", "raw"},
       "convert --out-dir DIR needs an IN (mekoru-cli convert --help)"},
      {{"convert", "a.mcr", "--out-dir", "d"},
       "convert --out-dir DIR needs --format NAME (the layout of its files)"},
      {{"convert", "a.mcr", "-", "--out-dir", "d", "--format", "raw"},
       "convert --out-dir: - (standard input) has no name to name its file after; convert - OUT "
       "writes it"},
      {{"convert", "a.mcr", "--out-dir", "-", "--format", "raw"},
       "convert: --out-dir takes a directory, not -"},
      {{"convert", "a.mcr", "--out-dir", "d", "--format", "mcs"},
       "convert: --format takes raw, psv-header, gme, vgs, vmp or mcx-card, not 'mcs'"},
      {{"convert", "a.mcr", "--out-dir", "d", "--out-dir", "e", "--format", "raw"},
       "option --out-dir given twice"},
      {{"export", "a.mcr", "--all"}, "export --all needs --out-dir DIR"},
      {{"export", "a.mcr", "--all", "--out-dir", "d", "--out", "f.mcs"},
       "export takes --out FILE or --out-dir DIR, not both"},
      {{"export", "a.mcr", "--all", "--entry", "1", "--out-dir", "d"},
       "export --all takes no --entry: it exports every save"},
      {{"export", "a.mcr", "--out-dir", "d"}, "export --out-dir DIR needs --all or --entry"},
      {{"export", "a.mcr", "--entry", "1", "--out", "f.mcs", "--force"},
       "export: --force goes with --out-dir (export --out FILE replaces FILE)"},
      {{"export", "a.mcr", "--entry", "1", "--entry", "2", "--out", "f.mcs"},
       "export takes one --entry"},
      {{"export", "a.mcr", "--all", "--out-dir", "d", "--format", "gme"},
       "export: --format takes mcs, psv, ar or raw-save, not 'gme'"},
      {{"list", "a.mcr", "--all"}, "option --all does not apply to list"},
      {{"copy", "a.mcr", "b.mcr", "--entry", "1", "--out-dir", "d"},
       "option --out-dir does not apply to copy"},
  };
  for (const auto& c : cases) {
    Fixture run;
    SCOPED_TRACE(c.reason);
    const clitest::Result r = run(c.args);
    EXPECT_EQ(r.status, cli::kExitUsage) << r;
    EXPECT_EQ(Lines(r.err), (std::vector<std::string>{"mekoru-cli: " + c.reason})) << r;
    EXPECT_FALSE(fs::exists(run.File("d")));
  }
}

// Each file written is an entry of the write history, as a write of one file is: a file made
// new, and a file --force replaced, which undo puts back.
TEST(CliOutDir, EachFileIsRecordedAsASingleWriteIs) {
  Fixture run;
  const std::string history = run.File("history");
  CardBuilder::WriteFile(run.File("Mekoru.ini"), Text("[History]\nDir=" + history + "\n"));
  Source().WriteRaw(run.File("a.mcr"));
  Source().WriteRaw(run.File("b.mcr"));
  const std::string dir = run.File("out");
  const auto entries = [&] { return Lines(run({"history"}).out); };

  ASSERT_EQ(run({"convert", run.File("a.mcr"), run.File("single.gme")}).status, cli::kExitOk);
  ASSERT_EQ(entries().size(), 1U);
  ASSERT_EQ(
      run({"convert", run.File("a.mcr"), run.File("b.mcr"), "--out-dir", dir, "--format", "gme"})
          .status,
      cli::kExitOk);
  const std::vector<std::string> listed = entries();
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_NE(listed[0].find("  convert  " + dir + "/b.gme  "), std::string::npos) << listed[0];
  EXPECT_NE(listed[1].find("  convert  " + dir + "/a.gme  "), std::string::npos) << listed[1];

  // Replaced with --force, and put back.
  const std::vector<std::uint8_t> before = CardBuilder::ReadFile(dir + "/a.gme");
  CardBuilder other;
  other.AddSave({.entries = {1}, .title = "OTHER", .dataSeed = 9});
  other.WriteRaw(run.File("a.mcr"));
  ASSERT_EQ(
      run({"convert", run.File("a.mcr"), "--out-dir", dir, "--format", "gme", "--force"}).status,
      cli::kExitOk);
  ASSERT_NE(CardBuilder::ReadFile(dir + "/a.gme"), before);
  const clitest::Result undone = run({"undo", dir + "/a.gme"});
  ASSERT_EQ(undone.status, cli::kExitOk) << undone;
  EXPECT_EQ(CardBuilder::ReadFile(dir + "/a.gme"), before);

  // --no-history records nothing.
  const std::size_t count = entries().size();
  ASSERT_EQ(
      run({"export", run.File("b.mcr"), "--all", "--out-dir", run.File("saves"), "--no-history"})
          .status,
      cli::kExitOk);
  EXPECT_EQ(entries().size(), count);
}

}  // namespace
