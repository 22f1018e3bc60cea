// Logins through Kvtotp (PRE_AUTH, then AUTH when it set Auth-Type OTP) in
// the stand-in server, the input deciding the requests, the server's verdict
// and settings and the database's answers (support/request_plan.h), with the
// checks of support/module_request.h. The statements and server settings are
// those of the login tests unless the input sets them: the password step's
// member row has six columns, the OTP step's ten.
#include "login_settings.h"
#include "module_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const kvt::fuzz::ModuleSetup kKvtotp = {"Kvtotp", kvt::test::kOtpMemberStatements,
                                                 kvt::test::kOtpLoginServer};
  kvt::fuzz::run_plan(kKvtotp, kvt::fuzz::read_plan({reinterpret_cast<const char *>(data), size}));
  return 0;
}
