// String literals written by KVTSqlEscapeLiteral, put into a statement and
// read back through every real backend and every character set the layer
// accepts: the MySQL backend in each connection character set, ODBC to
// MariaDB (its default, GBK, and a session without backslash escapes) and
// ODBC to SQLite. Each hostile value must come back byte for byte as the one
// row of its table; a value that ends its literal early inserts another row,
// changes the value or breaks the statement.
#include "KVTSql.h"
#include "KVTSqlLiteral.h"
#include "SqlTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using sqltest::LogCapture;

namespace {

std::string AllBytesButNul() {
  std::string bytes;
  for (int c = 1; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes;
}

struct Hostile {
  const char *name;
  std::string value;
};

const std::vector<Hostile> kHostileValues = {
    {"quote", "it's"},
    {"quotes doubled", "''"},
    {"backslash", "back\\slash"},
    {"trailing backslash", "ends with \\"},
    {"escaped quote", "\\'"},
    {"second row", "\\'), (0x494e4a) -- "},
    {"double quote and wildcards", "\"%_\\%\\_"},
    {"controls", "\n\r\t\x1a\b"},
    {"GBK lead before quote", "\xbf'"},
    {"GBK lead before backslash", "\xbf\\"},
    {"GBK lead, second row", "\xbf\\'), (0x494e4a) -- "},
    {"GBK lead 0x81", "\x81'\x81\\"},
    {"backslash as second byte", "\x95\x5c\xb3\x5c'"},  // SJIS, GBK and Big5 characters ending in 0x5c
    {"lone lead at the end", "x\xbf"},
    {"Korean UTF-8", "\xed\x95\x9c\xea\xb8\x80 '\xeb\x94\xb0\xec\x98\xb4\xed\x91\x9c'"},
    {"Korean EUC-KR", "\xc7\xd1\xb1\xdb '\xb5\xfb\xbf\xc8\xc7\xa5'"},
    {"every byte but NUL", AllBytesButNul()},
};

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : bytes) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

// Where the instance connects.
enum class Via { Mysql, Odbc };

struct Target {
  const char *name;
  Via via;
  const char *setting;  // Mysql: the character set (nullptr: none); Odbc: the data source
  const char *dialect;  // the info line the connect logs
};

void PrintTo(const Target &target, std::ostream *out) { *out << target.name; }

constexpr const char *kBackslashes = "string literals with backslash escapes in character set [";
constexpr const char *kQuotes = "string literals with doubled quotes";

const Target kTargets[] = {
    {"MysqlDefault", Via::Mysql, nullptr, kBackslashes},
    {"MysqlUtf8", Via::Mysql, "utf8", "backslash escapes in character set [utf8mb3]"},
    {"MysqlUtf8mb4", Via::Mysql, "utf8mb4", "backslash escapes in character set [utf8mb4]"},
    {"MysqlEucKr", Via::Mysql, "euckr", "backslash escapes in character set [euckr]"},
    {"MysqlLatin1", Via::Mysql, "latin1", "backslash escapes in character set [latin1]"},
    {"MysqlGbk", Via::Mysql, "gbk", "backslash escapes in character set [gbk]"},
    {"MysqlBig5", Via::Mysql, "big5", "backslash escapes in character set [big5]"},
    {"MysqlSjis", Via::Mysql, "sjis", "backslash escapes in character set [sjis]"},
    {"MysqlCp932", Via::Mysql, "cp932", "backslash escapes in character set [cp932]"},
    {"OdbcMariaDb", Via::Odbc, "kvt-maria", "backslash escapes in character set [utf8mb4]"},
    {"OdbcMariaDbGbk", Via::Odbc, "kvt-literal-gbk", "backslash escapes in character set [gbk]"},
    {"OdbcMariaDbNoBackslashEscapes", Via::Odbc, "kvt-literal-nbe", kQuotes},
    {"OdbcSqlite", Via::Odbc, "kvt-sqlite", kQuotes},
};

class SqlLiteral : public testing::TestWithParam<Target> {
 protected:
  // Data sources of this test beside the services' own: MariaDB read in GBK,
  // and MariaDB in a session that takes no backslash escapes.
  static void SetUpTestSuite() {
    sqltest::KeepOdbcInstallerLoaded();
    const std::string port = sqltest::RequiredEnv("KVT_MYSQL_PORT");
    char dir[] = "/tmp/kvt-sqlliteral.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    ini_ = std::string(dir) + "/odbc.ini";
    std::ofstream(ini_) << "[kvt-literal-gbk]\nDriver=MariaDB\nServer=127.0.0.1\nPort=" << port
                        << "\nDatabase=kvtdb\nCHARSET=gbk\n\n"
                        << "[kvt-literal-nbe]\nDriver=MariaDB\nServer=127.0.0.1\nPort=" << port
                        << "\nDatabase=kvtdb\nINITSTMT=SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'\n";
    setenv("ODBCINI", ini_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    std::remove(ini_.c_str());
    rmdir(ini_.substr(0, ini_.rfind('/')).c_str());
  }

  void SetUp() override {
    db_ = sqltest::MariaDb::FromEnv();
    const Target &t = GetParam();
    log_.Take();
    int initialised = -1;
    if (t.via == Via::Mysql) {
      initialised = KVTSqlInitialInstanceCharacterSet(&inst_, db_.database.c_str(), db_.host.c_str(),
                                                      db_.user.c_str(), db_.password.c_str(), db_.port.c_str(),
                                                      1, "mysql", 0, 30, t.setting);
    } else {
      const bool sqlite = std::string(t.setting) == "kvt-sqlite";
      initialised = KVTSqlInitialInstance(&inst_, "", t.setting, sqlite ? "" : db_.user.c_str(),
                                          sqlite ? "" : db_.password.c_str(), "", 1, "unixodbc", 0, 30);
    }
    ASSERT_EQ(initialised, 0);
    sock_ = KVTSqlGetSocket(&inst_);
    ASSERT_NE(sock_, nullptr);
    Run("DROP TABLE IF EXISTS sqltest_literal");
    Run("CREATE TABLE sqltest_literal (v BLOB)");
  }
  void TearDown() override {
    if (sock_ != nullptr) {
      Run("DROP TABLE IF EXISTS sqltest_literal");
      KVTSqlReleaseSocket(&inst_, sock_);
    }
    KVTSqlFreeInstance(&inst_);
  }

  void Run(const std::string &statement) { sqltest::Run(&inst_, sock_, statement); }

  std::string Literal(const std::string &value) {
    std::string out(KVTSqlEscapeLiteral(&inst_, value.c_str(), nullptr, 0), '\0');
    KVTSqlEscapeLiteral(&inst_, value.c_str(), out.data(), out.size() + 1);
    return out;
  }

  static std::string ini_;
  sqltest::MariaDb db_;
  KVTSqlInstance inst_{};
  KVTSqlSocket *sock_ = nullptr;
  LogCapture log_;
};

std::string SqlLiteral::ini_;

TEST_P(SqlLiteral, ConnectLearnsHowTheDatabaseReadsLiterals) {
  EXPECT_TRUE(LogCapture::Has(log_.Take(), GetParam().dialect)) << GetParam().name;
}

TEST_P(SqlLiteral, HostileValuesComeBackByteForByte) {
  for (const Hostile &h : kHostileValues) {
    Run("DELETE FROM sqltest_literal");
    const std::string statement = "INSERT INTO sqltest_literal (v) VALUES ('" + Literal(h.value) + "')";
    EXPECT_EQ(KVTSqlExecuteQuery(&inst_, sock_, statement.c_str()), 0) << h.name << ": " << KVTSqlError(&inst_, sock_);
    KVTSqlFinishQuery(&inst_, sock_);
    EXPECT_EQ(sqltest::SelectRows(&inst_, sock_, "SELECT HEX(v) FROM sqltest_literal"),
              (std::vector<std::vector<std::string>>{{Hex(h.value)}}))
        << h.name;
  }
}

std::string TargetName(const testing::TestParamInfo<Target> &info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Targets, SqlLiteral, testing::ValuesIn(kTargets), TargetName);

// A character set that client and server would not read alike is refused
// when the pool is built: GB18030 is known to the client but not to MariaDB,
// which falls back to its own and would read the client's escapes wrong.
TEST(SqlLiteralCharset, CharacterSetsThatCannotBeEscapedAreRefused) {
  struct Case {
    const char *charset, *line;
  };
  const Case cases[] = {
      {"gb18030", "mysql: character set [gb18030] of the client is ["},
      {"nosuch", "mysql: mysql error - Can't initialize character set nosuch"},
  };
  const sqltest::MariaDb db = sqltest::MariaDb::FromEnv();
  for (const Case &c : cases) {
    LogCapture log;
    KVTSqlInstance inst{};
    EXPECT_EQ(KVTSqlInitialInstanceCharacterSet(&inst, db.database.c_str(), db.host.c_str(), db.user.c_str(),
                                                db.password.c_str(), db.port.c_str(), 1, "mysql", 0, 30, c.charset),
              -1)
        << c.charset;
    auto lines = log.Take();
    EXPECT_TRUE(LogCapture::Has(lines, c.line)) << c.charset;
    EXPECT_TRUE(LogCapture::Has(lines, "sql (mysql): failed to connect to SQL server")) << c.charset;
  }
}

// The layer's own rule for the character set a session reads statements in,
// apart from what the test server would refuse first: only a set in which
// the client's escape keeps every quote and backslash a character of its own
// is taken; a session without backslash escapes needs none.
TEST(SqlLiteralCharset, OnlySetsTheClientEscapesSafelyInAreTaken) {
  struct Case {
    const char *charset, *sql_mode;
    int dialect;  // 0: refused
  };
  const std::string too_long(KVT_SQL_NAME_SIZE, 'x');
  const Case cases[] = {
      {"latin1", "", KVT_SQL_LITERAL_BACKSLASHES},
      {"utf8mb4", "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION", KVT_SQL_LITERAL_BACKSLASHES},
      {"euckr", "", KVT_SQL_LITERAL_BACKSLASHES},
      {"gbk", "", KVT_SQL_LITERAL_BACKSLASHES},
      {"big5", "", KVT_SQL_LITERAL_BACKSLASHES},
      {"sjis", "", KVT_SQL_LITERAL_BACKSLASHES},
      {"cp932", "", KVT_SQL_LITERAL_BACKSLASHES},
      {"gb18030", "", 0},   // the client's escape leaves a lead byte before its backslash
      {"nosuch", "", 0},    // unknown to the client: its escape could not tell characters apart
      {"ucs2", "", 0},      // no single-byte characters
      {"utf16", "", 0},
      {"utf32", "", 0},
      {"filename", "", 0},  // no character functions
      {"", "", 0},
      {nullptr, "", 0},
      {too_long.c_str(), "", 0},
      {"latin1", "NO_BACKSLASH_ESCAPES_ONLY", KVT_SQL_LITERAL_BACKSLASHES},
      {"gb18030", "STRICT_ALL_TABLES,NO_BACKSLASH_ESCAPES", KVT_SQL_LITERAL_QUOTES},
      {"nosuch", "NO_BACKSLASH_ESCAPES", KVT_SQL_LITERAL_QUOTES},
  };
  for (const Case &c : cases) {
    const std::string name = c.charset != nullptr ? c.charset : "(null)";
    LogCapture log;
    KVTSqlLiteralRules rules{};
    rules.dialect = -1;
    const bool taken = KVTSqlMysqlFamilyRules("who", c.charset, c.sql_mode, &rules);
    EXPECT_EQ(taken, c.dialect != 0) << name << " / " << c.sql_mode;
    EXPECT_EQ(rules.dialect, taken ? c.dialect : -1) << name << ": a refusal leaves the rules as they were";
    if (c.dialect == KVT_SQL_LITERAL_BACKSLASHES) {
      EXPECT_STREQ(rules.charset, c.charset);
    }
    EXPECT_EQ(LogCapture::Has(log.Take(), "who: the server reads statements in character set ["), !taken) << name;
  }
}

}  // namespace
