#include "support/UdevRules.h"

#include <fnmatch.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

// The keys the rules files know: whether each takes an attribute in braces, may be matched and
// may be assigned.
struct KeyKind {
  const char* name;
  bool attribute, match, assign;
};
constexpr KeyKind kKeys[] = {
    {"ACTION", false, true, false},    {"DEVPATH", false, true, false},
    {"KERNEL", false, true, false},    {"KERNELS", false, true, false},
    {"NAME", false, true, true},       {"SYMLINK", false, true, true},
    {"SUBSYSTEM", false, true, false}, {"SUBSYSTEMS", false, true, false},
    {"DRIVER", false, true, false},    {"DRIVERS", false, true, false},
    {"ATTR", true, true, true},        {"ATTRS", true, true, false},
    {"SYSCTL", true, true, true},      {"ENV", true, true, true},
    {"CONST", true, true, false},      {"TAG", false, true, true},
    {"TAGS", false, true, false},      {"TEST", true, true, false},
    {"PROGRAM", false, true, false},   {"RESULT", false, true, false},
    {"OWNER", false, false, true},     {"GROUP", false, false, true},
    {"MODE", false, false, true},      {"SECLABEL", true, false, true},
    {"RUN", true, false, true},        {"LABEL", false, false, true},
    {"GOTO", false, false, true},      {"IMPORT", true, false, true},
    {"OPTIONS", false, false, true},
};

const KeyKind* Kind(const std::string& name) {
  for (const KeyKind& k : kKeys)
    if (name == k.name) return &k;
  return nullptr;
}

bool IsUpper(char c) { return (c >= 'A' && c <= 'Z') || c == '_'; }

// One rule's keys from its text; false with the fault in error.
bool ParseKeys(const std::string& text, std::vector<UdevKey>& keys, std::string& error) {
  std::size_t at = 0;
  const auto skipBlanks = [&] {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  };
  while (true) {
    skipBlanks();
    UdevKey key;
    while (at < text.size() && IsUpper(text[at])) key.name += text[at++];
    if (key.name.empty()) {
      error = "a key expected at column " + std::to_string(at + 1);
      return false;
    }
    const KeyKind* kind = Kind(key.name);
    if (!kind) {
      error = "unknown key " + key.name;
      return false;
    }
    if (at < text.size() && text[at] == '{') {
      const std::size_t close = text.find('}', at);
      if (close == std::string::npos || close == at + 1) {
        error = key.name + ": an attribute name in braces expected";
        return false;
      }
      key.attribute = text.substr(at + 1, close - at - 1);
      at = close + 1;
    }
    if (kind->attribute && key.attribute.empty() && key.name != "IMPORT" && key.name != "RUN" &&
        key.name != "TEST") {
      error = key.name + " without its attribute name in braces";
      return false;
    }
    if (!kind->attribute && !key.attribute.empty()) {
      error = key.name + " takes no attribute name";
      return false;
    }
    skipBlanks();
    for (const char* op : {"==", "!=", "+=", "-=", ":=", "="})
      if (text.compare(at, std::string(op).size(), op) == 0) {
        key.op = op;
        break;
      }
    if (key.op.empty()) {
      error = key.name + ": an operator expected";
      return false;
    }
    at += key.op.size();
    const bool isMatch = key.op == "==" || key.op == "!=";
    if (isMatch && !kind->match) {
      error = key.name + " cannot be matched";
      return false;
    }
    if (!isMatch && !kind->assign) {
      error = key.name + " is a match key: " + key.op + " assigns";
      return false;
    }
    skipBlanks();
    if (at >= text.size() || text[at] != '"') {
      error = key.name + ": a value in double quotes expected";
      return false;
    }
    ++at;
    for (; at < text.size() && text[at] != '"'; ++at) {
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      key.value += text[at];
    }
    if (at >= text.size()) {
      error = key.name + ": the value's closing quote is missing";
      return false;
    }
    ++at;
    keys.push_back(key);
    skipBlanks();
    if (at >= text.size()) return true;
    if (text[at] != ',') {
      error = "a comma expected after " + key.name + " at column " + std::to_string(at + 1);
      return false;
    }
    ++at;
    skipBlanks();
    if (at >= text.size()) return true;  // a comma at the end of the line is allowed
  }
}

// A match's value: shell globs, alternatives separated by |.
bool Matches(const std::string& pattern, const std::string& value) {
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = pattern.find('|', start);
    const std::string one = pattern.substr(start, bar == std::string::npos ? bar : bar - start);
    if (fnmatch(one.c_str(), value.c_str(), 0) == 0) return true;
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

std::vector<UdevRule> ParseUdevRules(const std::string& text, std::string& error) {
  std::vector<UdevRule> rules;
  std::istringstream in(text);
  std::string line, rule;
  int number = 0, start = 0;
  while (std::getline(in, line)) {
    ++number;
    if (rule.empty()) start = number;
    if (!line.empty() && line.back() == '\\') {
      rule += line.substr(0, line.size() - 1);
      continue;
    }
    rule += line;
    const std::size_t first = rule.find_first_not_of(" \t");
    if (first != std::string::npos && rule[first] != '#') {
      UdevRule r;
      r.line = start;
      std::string fault;
      if (!ParseKeys(rule.substr(first), r.keys, fault)) {
        error = "line " + std::to_string(start) + ": " + fault;
        return {};
      }
      rules.push_back(r);
    }
    rule.clear();
  }
  if (!rule.empty()) {
    error = "line " + std::to_string(start) + ": the file ends in a continued line";
    return {};
  }
  error.clear();
  return rules;
}

UdevDevice ReadUdevDevice(const std::string& sysPath, const std::vector<std::string>& attributes) {
  namespace fs = std::filesystem;
  UdevDevice d;
  d.kernel = fs::path(sysPath).filename().string();
  std::ifstream uevent(sysPath + "/uevent");
  for (std::string line; std::getline(uevent, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) d.properties[line.substr(0, eq)] = line.substr(eq + 1);
  }
  std::error_code ec;
  const fs::path subsystem = fs::read_symlink(sysPath + "/subsystem", ec);
  d.subsystem = ec ? d.properties["SUBSYSTEM"] : subsystem.filename().string();
  for (const std::string& a : attributes) {
    std::ifstream file(std::filesystem::path(sysPath) / a);
    if (!file) continue;
    std::ostringstream value;
    value << file.rdbuf();
    d.attributes[a] = Trimmed(value.str());
  }
  return d;
}

UdevResult ApplyUdevRules(const std::vector<UdevRule>& rules, const UdevDevice& device) {
  UdevResult result;
  for (const UdevRule& rule : rules) {
    bool all = true;
    for (const UdevKey& k : rule.keys) {
      if (k.op != "==" && k.op != "!=") continue;
      std::string value;
      bool present = true;
      if (k.name == "SUBSYSTEM") {
        value = device.subsystem;
      } else if (k.name == "KERNEL") {
        value = device.kernel;
      } else if (k.name == "ENV") {
        const auto it = device.properties.find(k.attribute);
        present = it != device.properties.end();
        if (present) value = it->second;
      } else if (k.name == "ATTR") {
        const auto it = device.attributes.find(k.attribute);
        present = it != device.attributes.end();
        if (present) value = it->second;
      } else if (k.name == "TAG") {
        present = false;
        for (const std::string& t : result.tags)
          if (Matches(k.value, t)) {
            present = true;
            value = t;
          }
      } else {
        all = false;  // a match this reader does not make: the rule is not applied
        break;
      }
      const bool hit = present && Matches(k.value, value);
      if (hit != (k.op == "==")) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    for (const UdevKey& k : rule.keys) {
      if (k.op == "==" || k.op == "!=") continue;
      if (k.name == "TAG") {
        if (k.op == "-=")
          result.tags.erase(k.value);
        else {
          if (k.op != "+=") result.tags.clear();
          result.tags.insert(k.value);
        }
      } else if (k.name == "GROUP") {
        result.group = k.value;
      } else if (k.name == "MODE") {
        result.mode = k.value;
      }
    }
  }
  return result;
}

}  // namespace testsupport
