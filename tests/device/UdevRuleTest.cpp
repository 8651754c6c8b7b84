// The udev rule the package installs (packaging/70-mekoru-card-readers.rules), read with the
// rules' syntax and applied to the devices a user plugs in: the PS3 memory card adaptor is
// tagged for the seat's user, nothing else is. (The same rule on the adaptor in a sysfs mocked
// by umockdev: tests/umockdev/UsbUnderUmockdevTest.cpp.)
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/UdevRules.h"

namespace {

using testsupport::UdevDevice;

std::string RulesFile() {
  std::ifstream in(MEKORU_UDEV_RULES_FILE);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(UdevRule, TheFileReadsWithTheRulesSyntax) {
  std::string error;
  const auto rules = testsupport::ParseUdevRules(RulesFile(), error);
  EXPECT_EQ(error, "");
  ASSERT_FALSE(rules.empty()) << MEKORU_UDEV_RULES_FILE;
  for (const auto& rule : rules)
    for (const auto& key : rule.keys)
      EXPECT_TRUE(key.op == "==" || key.name == "TAG")
          << "line " << rule.line << ": " << key.name << key.op << " (only matches and tags)";

  // The reader refuses what udev would: each line here is one fault of the syntax.
  struct Case {
    const char* text;
    const char* error;
  };
  const Case faults[] = {
      {"SUBSYSTEM==\"usb\" ATTR{idVendor}==\"054c\"",
       "line 1: a comma expected after SUBSYSTEM at column 18"},
      {"SUBSYSTEM=\"usb\"", "line 1: SUBSYSTEM is a match key: = assigns"},
      {"ATTR{idVendor}==054c", "line 1: ATTR: a value in double quotes expected"},
      {"ATTR{idVendor}==\"054c", "line 1: ATTR: the value's closing quote is missing"},
      {"ATTRS==\"x\"", "line 1: ATTRS without its attribute name in braces"},
      {"# a comment\n\nTAGG+=\"uaccess\"", "line 3: unknown key TAGG"},
      {"GROUP==\"dialout\"", "line 1: GROUP cannot be matched"},
      {"SUBSYSTEM==\"usb\", \\", "line 1: the file ends in a continued line"},
  };
  for (const Case& c : faults) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(testsupport::ParseUdevRules(c.text, error).empty());
    EXPECT_EQ(error, c.error);
  }
  const auto continued =
      testsupport::ParseUdevRules("\nSUBSYSTEM==\"usb\", \\\n  TAG+=\"uaccess\",\n", error);
  EXPECT_EQ(error, "");
  ASSERT_EQ(continued.size(), 1u);
  EXPECT_EQ(continued[0].line, 2);
  ASSERT_EQ(continued[0].keys.size(), 2u);
  EXPECT_EQ(continued[0].keys[1].name + continued[0].keys[1].op + continued[0].keys[1].value,
            "TAG+=uaccess");
}

TEST(UdevRule, TagsTheAdaptorAndNothingElse) {
  std::string error;
  const auto rules = testsupport::ParseUdevRules(RulesFile(), error);
  ASSERT_EQ(error, "");
  const auto usb = [](const std::string& vendor, const std::string& product) {
    return UdevDevice{"1-2",
                      "usb",
                      {{"DEVTYPE", "usb_device"}, {"SUBSYSTEM", "usb"}},
                      {{"idVendor", vendor}, {"idProduct", product}}};
  };
  struct Case {
    const char* name;
    UdevDevice device;
    std::set<std::string> tags;
  };
  const Case cases[] = {
      {"the PS3 memory card adaptor", usb("054c", "02ea"), {"uaccess"}},
      {"another Sony device", usb("054c", "0268"), {}},
      {"the ids the other way round", usb("02ea", "054c"), {}},
      {"the adaptor's interface",
       {"1-2:1.0", "usb", {{"DEVTYPE", "usb_interface"}, {"SUBSYSTEM", "usb"}}, {}},
       {}},
      // The serial readers are the tty devices of the dialout group: the rule leaves them be.
      {"a MemCARDuino's Arduino", usb("2341", "0043"), {}},
      {"the MemCARDuino's port",
       {"ttyACM0", "tty", {{"SUBSYSTEM", "tty"}, {"DEVNAME", "/dev/ttyACM0"}}, {}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::UdevResult r = testsupport::ApplyUdevRules(rules, c.device);
    EXPECT_EQ(r.tags, c.tags);
    EXPECT_EQ(r.group + r.mode, "") << "the access is the seat's, through the tag alone";
  }
}

}  // namespace
