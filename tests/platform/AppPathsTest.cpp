/*
 * Checks which settings file is chosen for reading and for writing. The candidate directories live
 * in a temporary directory and reach the code through a PathEnvironment value, not through the
 * process's own surroundings. Each fixture test creates files or changes env_, then asks again and
 * compares the answer with the fixture's path helpers. The program directory of a running process
 * cannot be passed in like that, so the last test starts this same executable again through a link
 * and reads what it prints.
 */
#include "platform/AppPaths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/BinaryFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class SettingsLocation : public ::testing::Test {
 protected:
  // configHome keeps its default here, so the per-user file falls under home/.config until a test
  // sets it.
  SettingsLocation() {
    for (const char* sub : {"prog", "home", "xdg", "cwd"}) fs::create_directories(dir_.File(sub));
    env_.programDirectory = dir_.File("prog");
    env_.home = dir_.File("home");
    env_.currentDirectory = dir_.File("cwd");
  }
  // One test takes write permission from the program directory. This body runs before dir_ is
  // destroyed, so entries can be removed again by then. Where a test has cleared programDirectory,
  // chmod gets an empty path, fails and changes nothing.
  ~SettingsLocation() override { ::chmod(env_.programDirectory.c_str(), 0755); }

  std::string Beside() const { return dir_.File("prog/Mekoru.ini"); }
  std::string PerUser() const { return dir_.File("home/.config/mekoru/Mekoru.ini"); }
  std::string Current() const { return dir_.File("cwd/Mekoru.ini"); }
  static void Create(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    platform::WriteFileAtomically(path, std::string_view("[Zelvio Version]\nVer=1.1\n"));
  }

  testsupport::TempDir dir_;
  platform::PathEnvironment env_;
};

TEST_F(SettingsLocation, ReadsTheFirstExistingFileInOrder) {
  EXPECT_EQ(platform::SettingsFileForReading(env_), Beside()) << "none exists: the write target";
  // Files are added from the lowest rank to the highest, so each new one has to displace the
  // answer before it.
  Create(Current());
  EXPECT_EQ(platform::SettingsFileForReading(env_), Current());
  Create(PerUser());
  EXPECT_EQ(platform::SettingsFileForReading(env_), PerUser());
  Create(Beside());
  EXPECT_EQ(platform::SettingsFileForReading(env_), Beside());
  // Only Mekoru.ini exists by now, so another name falls back to its own write target.
  EXPECT_EQ(platform::SettingsFileForReading(env_, "Other.ini"), dir_.File("prog/Other.ini"));
}

TEST_F(SettingsLocation, ConfigHomeReplacesHomeOnlyWhenAbsolute) {
  EXPECT_EQ(platform::UserConfigDirectory(env_), dir_.File("home/.config/mekoru"));
  env_.configHome = dir_.File("xdg");
  EXPECT_EQ(platform::UserConfigDirectory(env_), dir_.File("xdg/mekoru"));
  Create(dir_.File("xdg/mekoru/Mekoru.ini"));
  // With both per-user files present, the next check shows configHome winning over home.
  Create(PerUser());
  EXPECT_EQ(platform::SettingsFileForReading(env_), dir_.File("xdg/mekoru/Mekoru.ini"));
  env_.configHome = "relative/xdg";
  EXPECT_EQ(platform::UserConfigDirectory(env_), dir_.File("home/.config/mekoru"));
  env_.home.clear();
  env_.configHome.clear();
  EXPECT_EQ(platform::UserConfigDirectory(env_), "");
}

TEST_F(SettingsLocation, WritesBesideTheProgramWhenItsDirectoryIsWritable) {
  EXPECT_EQ(platform::SettingsFileForWriting(env_), Beside());
  // Asking for the write target must not leave an empty per-user directory behind when it is not
  // needed.
  EXPECT_FALSE(fs::exists(dir_.File("home/.config")));
}

TEST_F(SettingsLocation, ReadOnlyProgramDirectorySendsWritesToThePerUserFile) {
  // Has to come before the chmod, since a 0555 directory accepts no new file.
  Create(Beside());  // e.g. a file installed with the program
  ASSERT_EQ(::chmod(env_.programDirectory.c_str(), 0555), 0);
  // Mode bits do not hold back root, so without this the directory would still count as writable
  // in a run as root.
  testsupport::ScopedNoPermissionOverride asUser;
  EXPECT_FALSE(platform::DirectoryWritable(env_.programDirectory));

  const std::string target = platform::SettingsFileForWriting(env_);
  EXPECT_EQ(target, PerUser());
  EXPECT_TRUE(fs::is_directory(dir_.File("home/.config/mekoru"))) << "created for the write";
  // Until the user's own file exists the installed one is read; afterwards the user's own, so
  // what one run writes is what the next run reads.
  EXPECT_EQ(platform::SettingsFileForReading(env_), Beside());
  Create(target);
  EXPECT_EQ(platform::SettingsFileForReading(env_), PerUser());
}

// The home directory comes from $HOME, else from the user database; a user the database does
// not know, with $HOME unset or empty, has none, and the settings file is then the one in the
// program's directory, else in the current directory.
TEST_F(SettingsLocation, HomeFromTheUserDatabaseOrNone) {
  const unsigned self = ::getuid();
  const passwd* own = ::getpwuid(self);
  ASSERT_NE(own, nullptr);
  // Copied at once, because later getpwuid calls, as in the search below, may overwrite the
  // record.
  const std::string ownHome = own->pw_dir;
  unsigned unknown = 3999999999u;
  while (::getpwuid(unknown) != nullptr) --unknown;
  const struct {
    const char* home;
    unsigned uid;
    std::string expected;
  } cases[] = {
      {"/home/given", self, "/home/given"},
      {"/home/given", unknown, "/home/given"},
      {nullptr, self, ownHome},
      {"", self, ownHome},
      {nullptr, unknown, ""},
      {"", unknown, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.home ? c.home : "unset") + " " + std::to_string(c.uid));
    EXPECT_EQ(platform::HomeDirectory(c.home, c.uid), c.expected);
  }
  // No settings file exists here, so the answers below are pure fallbacks.
  env_.home = platform::HomeDirectory(nullptr, unknown);
  EXPECT_EQ(platform::UserConfigDirectory(env_), "");
  EXPECT_EQ(platform::SettingsFileForReading(env_), Beside());
  EXPECT_EQ(platform::SettingsFileForWriting(env_), Beside());
  env_.programDirectory.clear();
  EXPECT_EQ(platform::SettingsFileForReading(env_), Current());
  EXPECT_EQ(platform::SettingsFileForWriting(env_), Current());
}

// Started with MEKORU_PRINT_PROGRAM_DIRECTORY set, this test program only prints its program
// directory and ends, before any test runs; the test below starts it that way through a link.
const bool kPrintOnly = [] {
  if (!std::getenv("MEKORU_PRINT_PROGRAM_DIRECTORY")) return false;
  std::printf("%s\n", platform::ProgramDirectory().c_str());
  // _Exit need not flush stdio, and a piped stdout is buffered, so the line could be lost without
  // this.
  std::fflush(stdout);
  std::_Exit(0);
}();

TEST(ProgramDirectory, IsTheRealDirectoryWhenStartedThroughALink) {
  ASSERT_FALSE(kPrintOnly);
  const fs::path exe = fs::canonical("/proc/self/exe");
  testsupport::TempDir dir;
  fs::create_directories(dir.File("bin"));
  const std::string link = dir.File("bin/mekoru");
  // The link sits in another directory than the executable, so an unresolved path would give a
  // different answer.
  fs::create_symlink(exe, link);

  const std::string command = "MEKORU_PRINT_PROGRAM_DIRECTORY=1 '" + link + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 4096> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
  EXPECT_EQ(::pclose(pipe), 0);
  // An exact match also shows that the child printed no test output.
  EXPECT_EQ(output, exe.parent_path().string() + "\n");
  EXPECT_EQ(platform::PathEnvironment::FromProcess().programDirectory, exe.parent_path().string());
}

}  // namespace
