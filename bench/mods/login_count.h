// The instruction count of logins: run under callgrind (see
// count_login_instructions beside this), each kind's logins are collected
// through the modules and by the client alone, each side in a dump of its
// own named "<kind> | modules" or "<kind> | client alone". Only the logins
// are collected: what makes them ready (login_rig.h) is not.
#ifndef KVT_BENCH_LOGIN_COUNT_H
#define KVT_BENCH_LOGIN_COUNT_H

#include <string>

#include "login_rig.h"

namespace kvt::bench {

// Runs logins of each side of each kind whose name holds only; answers the
// process's exit status (2 when not run under callgrind).
int count_instructions(LoginRig &rig, int logins, const std::string &only);

}  // namespace kvt::bench

#endif
