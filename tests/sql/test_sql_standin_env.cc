// The stand-ins' switches armed through the environment, as a test arms a
// program it starts: read once, at the first call that consults them. One
// test in its own binary, so that nothing has read the switches before it.
#include "KVTSql.h"
#include "SqlStandinDb.h"

#include <cci_switches.h>
#include <oci_switches.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using sqltest::LogCapture;

namespace {

int Connect(KVTSqlInstance *inst, const std::string &path, const char *type) {
  return KVTSqlInitialInstance(inst, path.c_str(), "127.0.0.1", "kvt", "pw", "33000", 1, type, 0, 30);
}

TEST(SqlStandinEnvironment, SwitchesComeFromTheEnvironment) {
  // Malformed entries are passed over.
  setenv(OCI_SWITCH_FAIL_ENV, "bogus,execute:x:1,logon:1017:1,execute:3113:2", 1);
  setenv(CCI_SWITCH_FAIL_ENV, "connect:-165:1", 1);
  sqltest::StandinDb db;
  db.Run("CREATE TABLE t (id INTEGER)");
  LogCapture log;

  KVTSqlInstance inst{};
  EXPECT_EQ(Connect(&inst, db.path(), "oracle"), -1);
  EXPECT_TRUE(LogCapture::Has(log.Take(), "oracle: oracle logon failed - ORA-01017"));
  ASSERT_EQ(Connect(&inst, db.path(), "oracle"), 0);
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst);
  ASSERT_NE(sock, nullptr);
  EXPECT_EQ(KVTSqlExecuteQuery(&inst, sock, "INSERT INTO t VALUES (1)"), -1);
  EXPECT_TRUE(LogCapture::Has(log.Take(), "sql (oracle): failed after re-connect"));
  EXPECT_EQ(KVTSqlExecuteQuery(&inst, sock, "INSERT INTO t VALUES (1)"), 0);
  KVTSqlReleaseSocket(&inst, sock);
  KVTSqlFreeInstance(&inst);

  EXPECT_EQ(Connect(&inst, db.path(), "cubrid"), -1);
  EXPECT_TRUE(LogCapture::Has(log.Take(), "cubrid: connection failed - -165"));
  EXPECT_EQ(Connect(&inst, db.path(), "cubrid"), 0);
  KVTSqlFreeInstance(&inst);
  EXPECT_EQ(db.Value("SELECT COUNT(*) FROM t"), "1");
}

}  // namespace
