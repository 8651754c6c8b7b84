#pragma once
// A reader of udev rules files, for the tests of the rules the package installs: each rule's
// comma-separated keys read with the rules' syntax (a key, or a key with an attribute in braces,
// an operator and a double-quoted value; match keys with == and !=, assignments with =, +=, -=
// and :=; a line ending in a backslash going on on the next), and the rules applied to a device
// as udev applies them: the matches as shell globs with | between alternatives, TAG, GROUP and
// MODE assigned.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct UdevKey {
  std::string name;       // SUBSYSTEM, ATTR, ENV, TAG...
  std::string attribute;  // the name in braces, when the key takes one
  std::string op;         // ==, !=, =, +=, -=, :=
  std::string value;
};
struct UdevRule {
  int line = 0;  // where the rule starts, counting from 1
  std::vector<UdevKey> keys;
};

// The rules of text, or the first fault with its line ("line 3: ...") in error.
std::vector<UdevRule> ParseUdevRules(const std::string& text, std::string& error);

// A device as udev sees it in an event: its kernel name, subsystem, properties (the uevent
// file's, ENV) and sysfs attributes (ATTR).
struct UdevDevice {
  std::string kernel;
  std::string subsystem;
  std::map<std::string, std::string> properties;
  std::map<std::string, std::string> attributes;
};
// Reads a device's directory in sysfs (its uevent file, the subsystem link and the attributes
// named).
UdevDevice ReadUdevDevice(const std::string& sysPath, const std::vector<std::string>& attributes);

// What the rules gave the device.
struct UdevResult {
  std::set<std::string> tags;
  std::string group, mode;
};
UdevResult ApplyUdevRules(const std::vector<UdevRule>& rules, const UdevDevice& device);

}  // namespace testsupport
