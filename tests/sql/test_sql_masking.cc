// Secrets in what the layer logs: a secret listed for masking shows as
// asterisks as it is and as the escapes write it into a literal, in the
// statement lines and in the database's own texts, which quote statements
// cut short after so many characters.
#include "KVTSql.h"
#include "KVTSqlLog.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using sqltest::LogCapture;

namespace {

// Holds a quote and a backslash: each escape writes it otherwise.
constexpr const char *kSecret = "se'cr\\et";
const char *const kSecrets[] = {kSecret, nullptr};

KVTSqlInstance InstanceOfType(const char *type) {
  KVTSqlInstance inst{};
  std::snprintf(inst.type, sizeof inst.type, "%s", type);
  std::snprintf(inst.password, sizeof inst.password, "%s", "kvtpass");
  inst.log_secrets = kSecrets;
  return inst;
}

std::string Masked(void (*mask)(const KVTSqlInstance *, char *), const KVTSqlInstance &inst, std::string text) {
  mask(&inst, text.data());
  return text;
}

TEST(SqlMasking, EveryFormOfASecretIsMasked) {
  struct Case {
    const char *type, *text, *masked;
  };
  const Case cases[] = {
      {"mysql", "DO 'se'cr\\et'", "DO '********'"},
      {"mysql", "DO 'se\\'cr\\\\et'", "DO '**********'"},  // the MySQL client's escape
      {"mysql", "DO 'se''cr\\et'", "DO '*********'"},     // doubled quotes, for a session without backslash escapes
      {"unixodbc", "DO 'se''cr\\et'", "DO '*********'"},
      {"unixodbc", "DO 'se\\'cr\\\\et'", "DO '**********'"},
      {"mysql", "DO 'kvtpass', 'se'", "DO '*******', 'se'"},  // a beginning is not a secret in a statement
  };
  for (const Case &c : cases) {
    const KVTSqlInstance inst = InstanceOfType(c.type);
    EXPECT_EQ(Masked(KVTSqlMaskSecrets, inst, c.text), c.masked) << c.type << ": " << c.text;
  }
}

// Where the database cuts its quote of a statement, the secret's beginning
// before the cut is masked too; a single character before a quote is not
// taken for one.
TEST(SqlMasking, BeginningsCutOffInDatabaseTextsAreMasked) {
  struct Case {
    const char *text, *masked;
  };
  const Case cases[] = {
      {"near 'DO 'se\\'cr\\\\...' at line 1", "near 'DO '********...' at line 1"},
      {"near 'DO 'se\\'c...' at line 1", "near 'DO '*****...' at line 1"},
      {"near 'DO 'se\\' at line 1", "near 'DO '***' at line 1"},
      {"near 'DO 'se''c' at line 1", "near 'DO '*****' at line 1"},
      {"near \"DO se'cr\": syntax error", "near \"DO *****\": syntax error"},
      {"ends in the middle: se\\'cr", "ends in the middle: ******"},
      {"Table 'kvtdb.s' doesn't exist", "Table 'kvtdb.s' doesn't exist"},
      {"statement 'DO 1; kvtp...'", "statement 'DO 1; ****...'"},
  };
  const KVTSqlInstance inst = InstanceOfType("mysql");
  for (const Case &c : cases) EXPECT_EQ(Masked(KVTSqlMaskDatabaseText, inst, c.text), c.masked) << c.text;
}

// Through the layer against the test MariaDB: the statement lines, the
// server's error text (whole and cut after 80 characters) and the failure
// line of the single call.
TEST(SqlMasking, LoggedLinesNeverShowTheSecret) {
  LogCapture log;
  const sqltest::MariaDb db = sqltest::MariaDb::FromEnv();
  KVTSqlInstance inst{};
  ASSERT_EQ(KVTSqlInitialInstance(&inst, db.database.c_str(), db.host.c_str(), db.user.c_str(),
                                  db.password.c_str(), db.port.c_str(), 2, "mysql", 1, 30),
            0);
  inst.log_secrets = kSecrets;
  char literal[64];
  KVTSqlEscapeLiteral(&inst, kSecret, literal, sizeof literal);
  ASSERT_STREQ(literal, "se\\'cr\\\\et");
  KVTSqlSocket *sock = KVTSqlGetSocket(&inst);
  ASSERT_NE(sock, nullptr);

  const std::string padding(67, 'a');  // puts the secret across the server's cut after 77 characters
  const std::string statements[] = {
      std::string("DO '") + literal + "'",
      std::string("SELEC '") + literal + "'",
      "SELEC '" + padding + literal + "'",
  };
  std::string errors;
  for (const std::string &statement : statements) {
    if (KVTSqlExecuteQuery(&inst, sock, statement.c_str()) != 0) errors += std::string(KVTSqlError(&inst, sock)) + "\n";
    KVTSqlFinishQuery(&inst, sock);
  }
  EXPECT_NE(errors.find("near 'SELEC '**********'' at line 1"), std::string::npos) << errors;
  EXPECT_NE(errors.find("near 'SELEC '" + padding + "***...' at line 1"), std::string::npos) << errors;
  KVTSqlReleaseSocket(&inst, sock);
  EXPECT_EQ(KVTSqlGetSocketExecuteQuery(&inst, ("SELEC '" + std::string(literal) + "'").c_str()), -1);

  const auto lines = log.Take();
  EXPECT_TRUE(LogCapture::Has(lines, "KVTSqlExecuteQuery : [DO '**********']"));
  EXPECT_TRUE(LogCapture::Has(lines, "mysql: query[DO '**********']"));
  EXPECT_TRUE(LogCapture::Has(lines, "KVTSqlGetSocketExecuteQuery : failed - You have an error"));
  std::string all;
  for (const std::string &line : lines) all += line + "\n";
  for (const char *form : {kSecret, "se\\'cr\\\\et", "se''cr\\et", "se\\'", "kvtpass"})
    EXPECT_EQ(all.find(form), std::string::npos) << form << " in\n" << all;
  KVTSqlFreeInstance(&inst);
}

}  // namespace
