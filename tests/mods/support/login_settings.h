// Settings of the login tests that the request fuzz targets (fuzz/request_*)
// log in with as well: Kvtotp's member statements over the test database's
// OTP_member, and the server settings and message templates each module's
// logins use beside the common ones (login_fixture.cpp).
#ifndef KVT_TEST_LOGIN_SETTINGS_H
#define KVT_TEST_LOGIN_SETTINGS_H

#include <string>
#include <utility>
#include <vector>

namespace kvt::test {

using SettingList = std::vector<std::pair<std::string, std::string>>;

// Kvtotp's member_select1/2, member_update1/2/3 and member_insert1 statements.
extern const SettingList kOtpMemberStatements;
// The server settings of Kvtotp's logins.
extern const SettingList kOtpLoginServer;
// The server settings of Kvtdouble's logins.
extern const SettingList kDoubleLoginServer;

}  // namespace kvt::test

#endif
