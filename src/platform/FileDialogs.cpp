#include "platform/FileDialogs.h"

namespace platform {
namespace {

class CancellingDialogs final : public FileDialogs {
 public:
  std::optional<std::string> OpenFile(const std::string&, const std::string&,
                                      const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> SaveFile(const std::string&, const std::string&, const std::string&,
                                      const std::string&, int*) override {
    return std::nullopt;
  }
};

CancellingDialogs g_default;
FileDialogs* g_current = &g_default;

}  // namespace

std::vector<FileFilter> ParseFileFilter(const std::string& filter) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const std::size_t bar = filter.find('|', at);
    parts.push_back(filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  std::vector<FileFilter> entries;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

FileDialogs& fileDialogs() { return *g_current; }

FileDialogs* InstallFileDialogs(FileDialogs* service) {
  FileDialogs* previous = g_current == &g_default ? nullptr : g_current;
  g_current = service ? service : &g_default;
  return previous;
}

}  // namespace platform
