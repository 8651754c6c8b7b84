// Result<T>: a value or the reason it is not there, as std::expected<T, std::string> holds them;
// value() of a failure throws the reason as an IoError for the event loop's error box.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Errors.h"
#include "platform/Result.h"

namespace {

platform::Result<int> Parsed(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return platform::Failure{"settings file /etc/x.ini: '" + text + "' is not a number"};
  return std::stoi(text);
}

TEST(Result, HoldsTheValueOrTheReasonNamingTheFile) {
  const platform::Result<int> good = Parsed("42");
  ASSERT_TRUE(good);
  EXPECT_TRUE(good.has_value());
  EXPECT_EQ(*good, 42);
  EXPECT_EQ(good.value(), 42);
  EXPECT_EQ(good.value_or(7), 42);
  EXPECT_EQ(good.error(), "");

  const platform::Result<int> bad = Parsed("4x");
  EXPECT_FALSE(bad);
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "settings file /etc/x.ini: '4x' is not a number");
  EXPECT_EQ(bad.value_or(7), 7);
}

TEST(Result, ValueOfAFailureThrowsItsReasonForTheErrorBox) {
  const platform::Result<std::string> bad = platform::Failure{"/dev/ttyACM0: Permission denied"};
  try {
    (void)bad.value();
    ADD_FAILURE() << "no exception";
  } catch (const platform::IoError& error) {
    EXPECT_STREQ(error.what(), "/dev/ttyACM0: Permission denied");
  }
  const platform::Result<void> notDone = platform::Failure{"/tmp/card.mcr: No space left"};
  EXPECT_FALSE(notDone);
  EXPECT_EQ(notDone.error(), "/tmp/card.mcr: No space left");
  EXPECT_THROW(notDone.value(), platform::IoError);
  const platform::Result<void> done;
  EXPECT_TRUE(done);
  EXPECT_NO_THROW(done.value());
  EXPECT_EQ(done.error(), "");
}

// A value of a type that only moves, and a string value beside a string reason.
TEST(Result, MovesItsValueOutAndKeepsAStringValueApartFromAReason) {
  platform::Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  const std::unique_ptr<int> taken = std::move(owned).value();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(*taken, 5);

  const platform::Result<std::string> text = std::string("memcarduino:/dev/ttyACM0");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 24u);
  EXPECT_EQ(text.error(), "");
  const platform::Result<std::string> reason = platform::Failure{"memcarduino:/dev/ttyACM0"};
  EXPECT_FALSE(reason);
  EXPECT_EQ(reason.value_or("none"), "none");
}

}  // namespace
