/*
 * Checks how a filter string is split into description and mask pairs, and how the current dialog
 * service is replaced and restored. Code asks for dialogs through platform::fileDialogs(), and a
 * scripted object takes that place for as long as it lives.
 */
#include "platform/FileDialogs.h"

#include <gtest/gtest.h>

#include "support/ScriptedDialogs.h"

namespace {

using platform::FileFilter;

TEST(ParseFileFilter, SplitsDescriptionMaskPairs) {
  EXPECT_EQ(platform::ParseFileFilter("PS Files (*.ps)|*.ps|PS Files (*.mko)|*.mko|PSX Files "
                                      "(*.psx)|*.psx|All Files(*.*)|*.*"),
            (std::vector<FileFilter>{{"PS Files (*.ps)", "*.ps"},
                                     {"PS Files (*.mko)", "*.mko"},
                                     {"PSX Files (*.psx)", "*.psx"},
                                     {"All Files(*.*)", "*.*"}}));
  // Several masks joined by ";" stay one string, and a last description without a mask is dropped.
  EXPECT_EQ(platform::ParseFileFilter("Both|*.ps;*.mko|Dangling"),
            (std::vector<FileFilter>{{"Both", "*.ps;*.mko"}}));
  EXPECT_TRUE(platform::ParseFileFilter("").empty());
}

TEST(FileDialogs, WithoutAServiceEveryDialogIsCancelledAndInstallsNest) {
  // A cancelled save must leave the index alone, so -1 has to survive the calls below.
  int index = -1;
  EXPECT_EQ(platform::fileDialogs().OpenFile("", "A|*.a", ""), std::nullopt);
  EXPECT_EQ(platform::fileDialogs().SaveFile("", "A|*.a", "x", "", &index), std::nullopt);
  EXPECT_EQ(index, -1);
  platform::FileDialogs* const before = &platform::fileDialogs();
  {
    testsupport::ScriptedDialogs dialogs;
    EXPECT_EQ(&platform::fileDialogs(), &dialogs);
    // The answer is queued before the call that uses it, and its filter number 2 comes back
    // through index.
    dialogs.ExpectSave("/tmp/out", 2);
    EXPECT_EQ(platform::fileDialogs().SaveFile("T", "A|*.a", "card", "/tmp", &index), "/tmp/out");
    EXPECT_EQ(index, 2);
    ASSERT_EQ(dialogs.Asked().size(), 1u);
    EXPECT_EQ(dialogs.Asked()[0].filter, "A|*.a");
    EXPECT_EQ(dialogs.Asked()[0].defaultName, "card");
  }
  EXPECT_EQ(&platform::fileDialogs(), before);
}

}  // namespace
