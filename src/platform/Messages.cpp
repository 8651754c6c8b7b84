#include "platform/Messages.h"

#include <cstdio>

namespace platform {
namespace {

class StderrMessages final : public Messages {
 public:
  bool Show(BoxKind kind, const std::string& text) override {
    std::fprintf(stderr, "%s: %s\n", BoxKindName(kind), text.c_str());
    return kind != BoxKind::Retry && kind != BoxKind::Confirm;
  }
};

StderrMessages g_default;
Messages* g_current = &g_default;

}  // namespace

const char* BoxKindName(BoxKind kind) {
  switch (kind) {
    case BoxKind::Error:
      return "error";
    case BoxKind::Information:
      return "information";
    case BoxKind::Retry:
      return "retry";
    case BoxKind::Confirm:
      return "confirm";
    case BoxKind::Plain:
      return "message";
  }
  return "message";
}

Messages& messages() { return *g_current; }

Messages* InstallMessages(Messages* service) {
  Messages* previous = g_current == &g_default ? nullptr : g_current;
  g_current = service ? service : &g_default;
  return previous;
}

}  // namespace platform
