#pragma once
// The one service through which the program shows every modal box. The window installs the Qt
// implementation at start; tests install a scripted double; the command-line tool installs one
// that writes to standard error. Without an installed service, boxes go to standard error and
// every question is answered No.
#include <string>

namespace platform {

enum class BoxKind {
  Error,        // error icon, OK
  Information,  // information icon, OK
  Retry,        // information icon, Yes / No
  Confirm,      // question, Yes / No
  Plain,        // no icon, OK
};

const char* BoxKindName(BoxKind kind);

class Messages {
 public:
  virtual ~Messages() = default;
  // Shows one box and waits for the answer. For the OK-only kinds the answer is ignored and is
  // true; for Retry and Confirm, true means Yes.
  virtual bool Show(BoxKind kind, const std::string& text) = 0;

  void Error(const std::string& text) { Show(BoxKind::Error, text); }
  void Information(const std::string& text) { Show(BoxKind::Information, text); }
  bool Retry(const std::string& text) { return Show(BoxKind::Retry, text); }
  bool Confirm(const std::string& text) { return Show(BoxKind::Confirm, text); }
  void Plain(const std::string& text) { Show(BoxKind::Plain, text); }
};

// The service in force.
Messages& messages();
// Installs a service (not owned; the caller keeps it alive while installed). nullptr restores
// the standard-error default. Answers the service that was installed before.
Messages* InstallMessages(Messages* service);

// Installs a service for the life of one scope, restoring the previous one afterwards.
class ScopedMessages {
 public:
  explicit ScopedMessages(Messages& service) : previous_(InstallMessages(&service)) {}
  ~ScopedMessages() { InstallMessages(previous_); }
  ScopedMessages(const ScopedMessages&) = delete;
  ScopedMessages& operator=(const ScopedMessages&) = delete;

 private:
  Messages* previous_;
};

}  // namespace platform
