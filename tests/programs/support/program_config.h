// Throwaway configuration files for the programs under test: everything
// under one test directory, short intervals, the test's own user and group,
// the test MariaDB. Lines in extra come first and so win over the same keys
// further down (the binding takes a key's first pair).
#ifndef KVT_TEST_PROGRAM_CONFIG_H
#define KVT_TEST_PROGRAM_CONFIG_H

#include <string>

namespace kvt::progtest {

// kvtnaschk's file in dir, checking with command. Returns its path.
std::string NasChkConfig(const std::string &dir, const std::string &command, const std::string &extra = "");

// kvtotpmon's file in dir: the OTP server on 127.0.0.1:port, the stop and
// start commands "<script> stop" and "<script> start". Returns its path.
std::string OtpMonConfig(const std::string &dir, int port, const std::string &script, const std::string &extra = "");

// kvtrdbsync's file in dir: source kvtsrc.src_member (login, passwd, and the
// optional columns dept, real_name, email), target aaa_user, the seed from
// aaad_db_config 'password_seed', delete policy 1. Returns its path.
std::string RDBSyncConfig(const std::string &dir, const std::string &extra = "");

} // namespace kvt::progtest

#endif
