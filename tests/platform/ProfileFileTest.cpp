#include "platform/ProfileFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/BinaryFile.h"
#include "support/TempDir.h"

namespace {

class ProfileFileTest : public ::testing::Test {
 protected:
  std::string Put(const std::string& contents, const std::string& name = "Mekoru.ini") {
    const std::string path = dir_.File(name);
    platform::WriteFileAtomically(path, std::string_view(contents));
    return path;
  }
  static std::string Contents(const std::string& path) { return platform::ReadWholeFile(path); }

  testsupport::TempDir dir_;
};

TEST_F(ProfileFileTest, ReadsWithoutRegardToCaseAndTrimsValues) {
  const platform::ProfileFile ini(Put(
      "; written by hand\n"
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
      {"Mem Inf", "wait_c", "1", ""},        // present but empty: not the fallback
      {"Mem Inf", "quoted", "", "  x  "},    // a pair of quotes goes, the blanks inside stay
      {"Mem Inf", "single", "", "y"},
      {"Mem Inf", "eq", "", "a=b"},
      {"Mem Inf", "busy_bit", "7", "7"},     // only in a comment
      {"Mem Inf", "NoEquals", "d", "d"},
      {"Mem Inf", "Top", "0", "0"},          // belongs to another section
      {"Main Form", "top", "0", "10"},
      {"Main Form", "Left", "0", "0"},
      {"Zelvio Version", "Top", "0", "0"},   // the Top before any section counts nowhere
      {"MemInf", "data_io", "none", "none"},
      {"Sel Form", "Top", "3  ", "3"},       // a fallback loses its trailing blanks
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
  platform::ProfileFile ini(Put(
      "[Main Form]\n"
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

}  // namespace
