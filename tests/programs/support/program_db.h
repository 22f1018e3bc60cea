// The test MariaDB as the programs' settings name it, and direct access to
// it for setting up rows and checking what the programs wrote.
#ifndef KVT_TEST_PROGRAM_DB_H
#define KVT_TEST_PROGRAM_DB_H

#include <string>
#include <vector>

#include "SqlTestSupport.h"

namespace kvt::progtest {

// The settings of one database in a program's configuration: the keys
// <prefix>type ... <prefix>reconnect_time, for the test server.
struct DatabaseKeys {
    std::string prefix = "database_";
    std::string name;           // default: the AAA database
    std::string user;           // default: the test login
    std::string password;       // default: its password
    std::string port;           // default: the test server's
    int pool = 2;
    int reconnect_time = 60;
    std::string Lines() const;  // "key = value" lines
};

// A direct connection for set-up and checks (the AAA database; the
// synchroniser's source is reached as kvtsrc.<table>).
class Db {
public:
    Db();
    // Runs statements in order; a failing one fails the test.
    void Run(const std::vector<std::string> &statements);
    // The first column of the first row ("<null>", "<none>").
    std::string Value(const std::string &statement);
    // Every row, "<null>" for NULL columns.
    std::vector<std::vector<std::string>> Rows(const std::string &statement);

private:
    sqltest::MariaDb settings_;
    sqltest::DirectClient client_;
};

// Runs statements as the server's root over its socket (this process must be
// the system's root, which the socket login requires).
void RunAsRoot(const std::vector<std::string> &statements);

} // namespace kvt::progtest

#endif
