#pragma once
// Where the program lives and where its settings file is.
//
// The settings file is looked for beside the program, then in the per-user configuration
// directory ($XDG_CONFIG_HOME/mekoru, by default ~/.config/mekoru), then in the current
// directory; it is written beside the program when that directory is writable, else in the
// per-user directory. So that settings written in one run are the ones read in the next, the
// reading order puts the per-user file first when the program's directory is not writable:
//
//   program directory writable:   beside program, per-user, current directory
//   not writable:                 per-user, beside program, current directory
//
// Every query takes the facts it depends on as a PathEnvironment, so tests can point it at
// temporary directories; PathEnvironment::FromProcess() gives the real ones.
#include <string>

namespace platform {

inline constexpr const char* kSettingsFileName = "Mekoru.ini";

struct PathEnvironment {
  std::string programDirectory;  // "" when unknown
  std::string configHome;        // $XDG_CONFIG_HOME ("" when unset; ignored unless absolute)
  std::string home;              // $HOME, or the home directory of the user
  std::string currentDirectory;  // "" when unknown

  static PathEnvironment FromProcess();
};

// The user's home directory: homeVariable ($HOME) when set and not empty, else the one the
// user database gives user uid; "" when neither is known (no entry for uid).
std::string HomeDirectory(const char* homeVariable, unsigned uid);

// The directory of the running program's executable file, with every symbolic link resolved
// (the program may be started through a link in a bin/ directory). "" when unknown.
std::string ProgramDirectory();

// $XDG_CONFIG_HOME/mekoru, or <home>/.config/mekoru; "" when neither is known.
std::string UserConfigDirectory(const PathEnvironment& env);

// The first existing file in the reading order above. When none exists, the file the writing
// rule names (without creating anything), so a later write and this read agree.
std::string SettingsFileForReading(const PathEnvironment& env,
                                   const std::string& name = kSettingsFileName);

// Beside the program when its directory is writable, else in the per-user directory, which is
// created when missing (a failure to create it shows when the file is written).
std::string SettingsFileForWriting(const PathEnvironment& env,
                                   const std::string& name = kSettingsFileName);

// Whether this process may create and replace files in dir.
bool DirectoryWritable(const std::string& dir);

}  // namespace platform
