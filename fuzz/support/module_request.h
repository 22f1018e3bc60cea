// Runs a request plan (request_plan.h) through one module in the stand-in
// server, as the server handles logins: the module is instantiated from its
// section (the scripted driver AAAsql_script behind it) and the server's
// main settings, the plan's database answers are queued, and each request
// goes through aaad_process; the instance goes at the end, so no input
// leaves state behind for the next.
//
// The clock stands still while a request runs: the target exports its own
// time(), which the module, the OTP libraries and the server resolve to, at
// a fixed start plus the request's planned time. So the token codes and dates
// an input holds stay right on any day, and a run is the same every time.
//
// The module's delivery commands never reach a shell: the target exports its
// own system(), which the module's call resolves to. It checks that each
// command splits into its template's words with nothing the shell would act
// on outside the quotes, and answers the plan's shell status.
//
// Checked besides: the password seed never shows in a log line, and a reply
// code is one the server knows.
#ifndef KVT_FUZZ_MODULE_REQUEST_H
#define KVT_FUZZ_MODULE_REQUEST_H

#include "request_plan.h"

namespace kvt::fuzz {

struct ModuleSetup {
  const char *name;  // "Kvtotp": loaded as Kvtotp-5.2 from KVT_MODULE_DIR
  Texts section;     // settings beside the common ones (driver, delivery, status pairs)
  Texts server;      // main settings and templates beside the common ones
};

void run_plan(const ModuleSetup &setup, const RequestPlan &plan);

}  // namespace kvt::fuzz

#endif
