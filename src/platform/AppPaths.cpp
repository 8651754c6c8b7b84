#include "platform/AppPaths.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/BinaryFile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& dir, const std::string& name) {
  return (fs::path(dir) / name).string();
}

// The writing rule, without creating the per-user directory.
std::string WritingPath(const PathEnvironment& env, const std::string& name) {
  if (!env.programDirectory.empty() && DirectoryWritable(env.programDirectory))
    return Join(env.programDirectory, name);
  if (const std::string user = UserConfigDirectory(env); !user.empty()) return Join(user, name);
  if (!env.programDirectory.empty()) return Join(env.programDirectory, name);
  return Join(env.currentDirectory.empty() ? "." : env.currentDirectory, name);
}

}  // namespace

PathEnvironment PathEnvironment::FromProcess() {
  PathEnvironment env;
  env.programDirectory = ProgramDirectory();
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) env.configHome = config;
  env.home = HomeDirectory(std::getenv("HOME"), ::getuid());
  std::error_code ec;
  const fs::path current = fs::current_path(ec);
  if (!ec) env.currentDirectory = current.string();
  return env;
}

std::string HomeDirectory(const char* homeVariable, unsigned uid) {
  if (homeVariable && *homeVariable) return homeVariable;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* result = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
      result->pw_dir)
    return result->pw_dir;
  return {};
}

std::string ProgramDirectory() {
  std::error_code ec;
  const fs::path exe = fs::canonical("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string UserConfigDirectory(const PathEnvironment& env) {
  // Only an absolute $XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (!env.configHome.empty() && env.configHome.front() == '/')
    return Join(env.configHome, "mekoru");
  if (!env.home.empty()) return Join(Join(env.home, ".config"), "mekoru");
  return {};
}

std::string SettingsFileForReading(const PathEnvironment& env, const std::string& name) {
  std::vector<std::string> order;
  const std::string user = UserConfigDirectory(env);
  const bool programWritable =
      !env.programDirectory.empty() && DirectoryWritable(env.programDirectory);
  if (programWritable) order.push_back(Join(env.programDirectory, name));
  if (!user.empty()) order.push_back(Join(user, name));
  if (!programWritable && !env.programDirectory.empty())
    order.push_back(Join(env.programDirectory, name));
  if (!env.currentDirectory.empty()) order.push_back(Join(env.currentDirectory, name));
  for (const std::string& candidate : order)
    if (FileExists(candidate)) return candidate;
  return WritingPath(env, name);
}

std::string SettingsFileForWriting(const PathEnvironment& env, const std::string& name) {
  std::string path = WritingPath(env, name);
  const std::string user = UserConfigDirectory(env);
  if (!user.empty() && fs::path(path).parent_path() == fs::path(user)) {
    std::error_code ec;
    fs::create_directories(user, ec);
  }
  return path;
}

bool DirectoryWritable(const std::string& dir) {
  // The effective identity is the one that writes; W_OK and X_OK are what creating a file and
  // renaming it into place need.
  return !dir.empty() && ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace platform
