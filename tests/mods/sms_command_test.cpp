// The SMS command of an OTP: the message made from its template, then the
// command with the message, sender and number each one shell word.
#include <gtest/gtest.h>

#include <string>

#include "otp_delivery.h"

namespace {

TEST(SmsCommand, MessageAndAddressesAreEachOneShellWord) {
  EXPECT_EQ(kvt::sms_command(nullptr, "it's %s; $(x)", "send %s %s %s", "123456", "sen der", "010'1"),
            "send 'it'\\''s 123456; $(x)' 'sen der' '010'\\''1'");
  EXPECT_EQ(kvt::sms_command(nullptr, "%s", "send %2$s %1$s", "123456", "s", "t"), "send 's' '123456'");
}

// The message holds at most 1023 characters, the command 2047.
TEST(SmsCommand, NoneWhenAPartCannotBeMade) {
  const std::string fits(1023 - 6, 'm');
  EXPECT_EQ(kvt::sms_command(nullptr, (fits + "%s").c_str(), "%s", "123456", "s", "t"), "'" + fits + "123456'");
  EXPECT_EQ(kvt::sms_command(nullptr, (fits + "m%s").c_str(), "%s", "123456", "s", "t"), std::nullopt);
  EXPECT_EQ(kvt::sms_command(nullptr, nullptr, "send %s", "123456", "s", "t"), std::nullopt);
  EXPECT_EQ(kvt::sms_command(nullptr, "%s", nullptr, "123456", "s", "t"), std::nullopt);
  EXPECT_EQ(kvt::sms_command(nullptr, "%d", "send %s", "123456", "s", "t"), std::nullopt);
  EXPECT_EQ(kvt::sms_command(nullptr, "%s", "send %s %s %s %s", "123456", "s", "t"), std::nullopt);
  const std::string long_command(2048 - 8, 'c');
  EXPECT_EQ(kvt::sms_command(nullptr, "%s", (long_command + "%s").c_str(), "123456", "s", "t"), std::nullopt);
}

}  // namespace
