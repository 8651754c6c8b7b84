#include "platform/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "platform/BinaryFile.h"
#include "support/TempDir.h"

namespace {

class ProfileFileTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& contents, const std::string& name = "Mekoru.ini") {
    std::string path = dir_.File(name);
    platform::WriteFileAtomically(path, std::string_view(contents));
    return path;
  }
  static std::string Contents(const std::string& path) { return platform::ReadWholeFile(path); }

  testsupport::TempDir dir_;
};

TEST_F(ProfileFileTest, ReadsWithoutRegardToCaseAndTrimsValues) {
  const platform::ProfileFile ini(
      Put("; written by hand\n"
          "Top=5\n"
          "[Zelvio Version]\n"
          "Ver=1.1\n"
          "\n"
          "  [ Mem Inf ]  \n"
          "  data_io =  $0378  \n"
          "State_IO=\t$0379\t\n"
          "wait_c=\n"
          "quoted=\"  x  \"\n"
          "single='y'\n"
          "eq=a=b\n"
          ";busy_bit=3\n"
          "NoEquals\n"
          "[Main Form]\n"
          "Top=10\n"));
  const struct {
    const char* section;
    const char* key;
    const char* fallback;
    const char* value;
  } cases[] = {
      {"zelvio version", "VER", "", "1.1"},
      {"Mem Inf", "data_io", "", "$0378"},
      {"MEM INF", "state_io", "", "$0379"},
      {"Mem Inf", "wait_c", "1", ""},      // present but empty: not the fallback
      {"Mem Inf", "quoted", "", "  x  "},  // a pair of quotes goes, the blanks inside stay
      {"Mem Inf", "single", "", "y"},
      {"Mem Inf", "eq", "", "a=b"},
      {"Mem Inf", "busy_bit", "7", "7"},  // only in a comment
      {"Mem Inf", "NoEquals", "d", "d"},
      {"Mem Inf", "Top", "0", "0"},  // belongs to another section
      {"Main Form", "top", "0", "10"},
      {"Main Form", "Left", "0", "0"},
      {"Zelvio Version", "Top", "0", "0"},  // the Top before any section counts nowhere
      {"MemInf", "data_io", "none", "none"},
      {"Sel Form", "Top", "3  ", "3"},  // a fallback loses its trailing blanks
  };
  for (const auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, c.fallback), c.value) << c.section << "/" << c.key;
}

TEST_F(ProfileFileTest, MissingFileAnswersFallbacksAndLongValuesAreCut) {
  const platform::ProfileFile missing(dir_.File("none.ini"));
  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.ReadString("Zelvio Version", "Ver", ""), "");
  EXPECT_EQ(missing.ReadString("Mem Inf", "data_io", "$0378"), "$0378");

  const std::string longValue(1500, 'v');
  const platform::ProfileFile ini(Put("[A]\nk=" + longValue + "\n"));
  EXPECT_TRUE(ini.Exists());
  EXPECT_EQ(ini.ReadString("A", "k", ""), longValue.substr(0, 1023));
}

TEST_F(ProfileFileTest, WriteChangesOnlyTheKeyAndKeepsEverythingElse) {
  const std::string original =
      "; Mekoru settings\n"
      "[Zelvio Version]\n"
      "Ver=1.0\n"
      "\n"
      "[Mem Inf]\n"
      "  State_IO = $0379   ; old\n"
      "; the data port\n"
      "data_io=$0378\n"
      "\n"
      "[Other]\n"
      "x=1\n";
  platform::ProfileFile ini(Put(original));
  ASSERT_TRUE(ini.WriteString("Zelvio Version", "Ver", "1.1"));
  ASSERT_TRUE(ini.WriteString("MEM INF", "state_io", "$03BD"));  // keeps the file's spelling
  EXPECT_EQ(ini.LastError(), "");
  EXPECT_EQ(Contents(ini.Path()),
            "; Mekoru settings\n"
            "[Zelvio Version]\n"
            "Ver=1.1\n"
            "\n"
            "[Mem Inf]\n"
            "State_IO=$03BD\n"
            "; the data port\n"
            "data_io=$0378\n"
            "\n"
            "[Other]\n"
            "x=1\n");
}

TEST_F(ProfileFileTest, NewKeyJoinsItsSectionAndNewSectionGoesAtTheEnd) {
  platform::ProfileFile ini(
      Put("[Main Form]\n"
          "Top=1\n"
          "\n"
          "[Mem Inf]\n"
          "data_io=$0378\n"));
  ASSERT_TRUE(ini.WriteString("Main Form", "Left", "2"));
  ASSERT_TRUE(ini.WriteString("Sel Form", "Top", "3"));
  ASSERT_TRUE(ini.WriteString("Sel Form", "Left", "4"));
  EXPECT_EQ(Contents(ini.Path()),
            "[Main Form]\n"
            "Top=1\n"
            "Left=2\n"
            "\n"
            "[Mem Inf]\n"
            "data_io=$0378\n"
            "\n"
            "[Sel Form]\n"
            "Top=3\n"
            "Left=4\n");
  EXPECT_EQ(ini.ReadString("sel form", "left", ""), "4");
}

TEST_F(ProfileFileTest, MissingFileIsCreatedOnFirstWrite) {
  platform::ProfileFile ini(dir_.File("Mekoru.ini"));
  ASSERT_TRUE(ini.WriteString("Zelvio Version", "Ver", "1.1"));
  ASSERT_TRUE(ini.WriteString("Mem Inf", "data_io", " $0378 "));
  EXPECT_EQ(Contents(ini.Path()), "[Zelvio Version]\nVer=1.1\n\n[Mem Inf]\ndata_io= $0378 \n");
  EXPECT_EQ(ini.ReadString("Mem Inf", "data_io", ""), "$0378");
}

TEST_F(ProfileFileTest, CrLfFilesKeepTheirLineEndings) {
  platform::ProfileFile ini(Put("[Main Form]\r\nTop=1\r\n\r\n[Mem Inf]\r\ndata_io=$0378"));
  EXPECT_EQ(ini.ReadString("Main Form", "Top", ""), "1");
  EXPECT_EQ(ini.ReadString("Mem Inf", "data_io", ""), "$0378");
  ASSERT_TRUE(ini.WriteString("Main Form", "Top", "7"));
  ASSERT_TRUE(ini.WriteString("Mem Inf", "wait_c", "2"));
  ASSERT_TRUE(ini.WriteString("Sel Form", "Top", "0"));
  EXPECT_EQ(Contents(ini.Path()),
            "[Main Form]\r\nTop=7\r\n\r\n[Mem Inf]\r\ndata_io=$0378\r\nwait_c=2\r\n"
            "\r\n[Sel Form]\r\nTop=0\r\n");
}

TEST_F(ProfileFileTest, RefusesWhatCannotBeWrittenFaithfully) {
  const std::string original = "[A]\nk=1\n";
  platform::ProfileFile ini(Put(original));
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "k", "1\n[B]"}, {"A", "k\r", "1"}, {"A]", "k", "1"}, {"A", "k=j", "1"},
      {"A", "", "1"},       {"A", "  ", "1"},  {"A", ";k", "1"}, {"A\nB", "k", "1"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << c.section << "/" << c.key;
    EXPECT_FALSE(ini.LastError().empty());
  }
  EXPECT_EQ(Contents(ini.Path()), original);
}

TEST_F(ProfileFileTest, WriteFailureAnswersFalseWithTheSystemText) {
  platform::ProfileFile nowhere(dir_.File("no-such-dir/Mekoru.ini"));
  EXPECT_FALSE(nowhere.WriteString("Zelvio Version", "Ver", "1.1"));
  EXPECT_NE(nowhere.LastError().find("No such file or directory"), std::string::npos)
      << nowhere.LastError();
  EXPECT_NE(nowhere.LastError().find(nowhere.Path()), std::string::npos);

  // A read-only file in a read-only directory stays as it was.
  const std::string path = Put("[A]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
  {
    testsupport::ScopedNoPermissionOverride asUser;
    platform::ProfileFile ini(path);
    EXPECT_FALSE(ini.WriteString("A", "k", "2"));
    EXPECT_NE(ini.LastError().find("Permission denied"), std::string::npos) << ini.LastError();
    EXPECT_EQ(ini.ReadString("A", "k", ""), "1");
  }
  ::chmod(dir_.Path().c_str(), 0755);
}

TEST_F(ProfileFileTest, WritableFileInReadOnlyDirectoryIsRewrittenInPlace) {
  const std::string path = Put("[A]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
  {
    testsupport::ScopedNoPermissionOverride asUser;
    platform::ProfileFile ini(path);
    EXPECT_TRUE(ini.WriteString("A", "k", "2")) << ini.LastError();
    EXPECT_EQ(ini.ReadString("A", "k", ""), "2");
  }
  ::chmod(dir_.Path().c_str(), 0755);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Loading once, changing many keys in memory and saving once gives the file that writing the
// same keys one by one gives, from every kind of starting file.
TEST_F(ProfileFileTest, LoadedTextWritesLikeKeyByKeyWrites) {
  const struct {
    const char* name;
    std::optional<std::string> start;  // nothing: no file
  } starts[] = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"no final line break", "[Main Form]\nTop=1"},
      {"comments, blanks and other sections",
       "; mine\n[Extra]\nkeep=1\n\n[mem inf]\n  WAIT_C = 3 \n; note\n\n\n[Main Form]\nLeft=9\n"},
      {"CR LF", "[Main Form]\r\nTop=1\r\n\r\n[Mem Inf]\r\ndata_io=$0378"},
      {"key before any section", "Top=5\n[Zelvio Version]\nVer=1.0\n"},
  };
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } writes[] = {
      {"Zelvio Version", "Ver", "1.1"},
      {"Main Form", "Top", "40"},
      {"Main Form", "Left", "30"},
      {"Sel Form", "Top", "700"},
      {"Mem Inf", "wait_c", "12"},
      {"MEM INF", "data_io", "$03BC"},
      {"Port", "Device", "virtual:/a b.mcr"},
      {"Main Form", "top", "41"},
  };
  for (const auto& s : starts) {
    const std::string oneByOne = dir_.File("one.ini");
    const std::string atOnce = dir_.File("once.ini");
    for (const std::string& path : {oneByOne, atOnce}) {
      std::remove(path.c_str());
      if (s.start) platform::WriteFileAtomically(path, std::string_view(*s.start));
    }
    platform::ProfileFile single(oneByOne);
    for (const auto& w : writes)
      ASSERT_TRUE(single.WriteString(w.section, w.key, w.value)) << s.name;

    platform::ProfileFile many(atOnce);
    std::optional<platform::ProfileText> text = many.LoadForWriting();
    ASSERT_TRUE(text.has_value()) << s.name;
    for (const auto& w : writes)
      ASSERT_TRUE(text->WriteString(w.section, w.key, w.value)) << s.name;
    EXPECT_EQ(text->ReadString("main form", "TOP", ""), "41") << s.name;  // read back in memory
    if (s.start) {
      EXPECT_EQ(Contents(atOnce), *s.start) << s.name << ": written before the save";
    }
    ASSERT_TRUE(many.Save(*text)) << many.LastError();

    EXPECT_EQ(Contents(atOnce), Contents(oneByOne)) << s.name;
    EXPECT_EQ(text->Contents(), Contents(oneByOne)) << s.name;
  }
}

TEST_F(ProfileFileTest, LoadedTextReadsLikeTheFile) {
  const platform::ProfileFile ini(
      Put("[A]\r\n k = \"v 1\" \r\n;x=2\r\n[b]\r\nx=3\r\ny=" + std::string(1500, 'y') + "\r\n"));
  const platform::ProfileText text = ini.Load();
  for (const auto& [section, key] : std::initializer_list<std::pair<const char*, const char*>>{
           {"A", "k"}, {"a", "x"}, {"B", "X"}, {"b", "y"}, {"C", "k"}})
    EXPECT_EQ(text.ReadString(section, key, "fb  "), ini.ReadString(section, key, "fb  "))
        << section << "/" << key;
  EXPECT_EQ(text.ReadString("A", "k", ""), "v 1");
}

TEST_F(ProfileFileTest, UnreadableFileLoadsEmptyForReadingAndNotAtAllForWriting) {
  const std::string path = dir_.File("Mekoru.ini");
  ASSERT_TRUE(std::filesystem::create_directory(path));  // exists, cannot be read as a file
  platform::ProfileFile ini(path);
  EXPECT_EQ(ini.Load().ReadString("A", "k", "fallback"), "fallback");
  EXPECT_FALSE(ini.LoadForWriting().has_value());
  EXPECT_NE(ini.LastError().find(path), std::string::npos) << ini.LastError();

  platform::ProfileFile missing(dir_.File("none.ini"));
  const auto empty = missing.LoadForWriting();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->Contents(), "");
}

TEST_F(ProfileFileTest, RefusedKeyChangesNothingInMemory) {
  platform::ProfileText text(std::string_view("[A]\nk=1\n"));
  EXPECT_FALSE(text.WriteString("A", "k", "2\n[B]"));
  EXPECT_FALSE(text.WriteString("A]", "k", "2"));
  EXPECT_EQ(text.Contents(), "[A]\nk=1\n");
}

TEST_F(ProfileFileTest, FailedSaveAnswersFalseAndLeavesTheFile) {
  platform::ProfileFile nowhere(dir_.File("no-such-dir/Mekoru.ini"));
  platform::ProfileText text;
  ASSERT_TRUE(text.WriteString("Zelvio Version", "Ver", "1.1"));
  EXPECT_FALSE(nowhere.Save(text));
  EXPECT_NE(nowhere.LastError().find("No such file or directory"), std::string::npos)
      << nowhere.LastError();
  EXPECT_FALSE(nowhere.Exists());

  const std::string path = Put("[A]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
  {
    testsupport::ScopedNoPermissionOverride asUser;
    platform::ProfileFile ini(path);
    std::optional<platform::ProfileText> loaded = ini.LoadForWriting();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->WriteString("A", "k", "2"));
    ASSERT_TRUE(loaded->WriteString("B", "j", "3"));
    EXPECT_FALSE(ini.Save(*loaded));
    EXPECT_NE(ini.LastError().find("Permission denied"), std::string::npos) << ini.LastError();
  }
  ::chmod(dir_.Path().c_str(), 0755);
  EXPECT_EQ(Contents(path), "[A]\nk=1\n");
}

// A save that would write what the file already holds leaves the file alone, even one that
// could not be replaced; any difference is written.
TEST_F(ProfileFileTest, SaveOfTheSameContentsLeavesTheFileAlone) {
  const std::string path = Put("[A]\nk=1\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
  {
    testsupport::ScopedNoPermissionOverride asUser;
    platform::ProfileFile ini(path);
    std::optional<platform::ProfileText> loaded = ini.LoadForWriting();
    ASSERT_TRUE(loaded.has_value());
    ASSERT_TRUE(loaded->WriteString("A", "k", "1"));
    EXPECT_TRUE(ini.Save(*loaded)) << ini.LastError();
    EXPECT_EQ(ini.LastError(), "");
  }
  ::chmod(dir_.Path().c_str(), 0755);
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  platform::ProfileFile ini(path);
  ASSERT_TRUE(ini.WriteString("A", "k", "2"));
  EXPECT_EQ(Contents(path), "[A]\nk=2\n");
}

}  // namespace
