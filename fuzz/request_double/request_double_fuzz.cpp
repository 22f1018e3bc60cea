// Logins through Kvtdouble (PRE_AUTH, the server's password check or the
// verdict the input gives, POST_AUTH) in the stand-in server, the input
// deciding the requests, the member kinds, the server's settings and the
// database's answers (support/request_plan.h), with the checks of
// support/module_request.h. The statements are the module's defaults (the
// member row has fourteen columns) unless the input sets them, the server
// settings those of the login tests. A hardware token's record is read on a
// third handle: the input sets num_sql_socks for it.
#include "login_settings.h"
#include "module_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const kvt::fuzz::ModuleSetup kKvtdouble = {
      "Kvtdouble", {{"new_sms_cmd", "newsms %s %s %s"}, {"new_mail_cmd", "newmail %s %s"}},
      kvt::test::kDoubleLoginServer};
  kvt::fuzz::run_plan(kKvtdouble, kvt::fuzz::read_plan({reinterpret_cast<const char *>(data), size}));
  return 0;
}
