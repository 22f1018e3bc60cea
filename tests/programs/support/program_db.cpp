/*
 * Reaches the test MariaDB described by the environment. DatabaseKeys writes a program's
 * connection keys. Db runs statements and reads values or rows through a client built from the
 * same settings. RunAsRoot logs in as root over the server's socket. Every error becomes a gtest
 * failure, so the test goes on after it.
 */
#include "program_db.h"

#include <gtest/gtest.h>
#include <mysql.h>

namespace kvt::progtest {

std::string DatabaseKeys::Lines() const
{
    // Empty fields take the environment's values; the type is always mysql, and the pool and
    // reconnect time are written as numbers in quotes.
    const sqltest::MariaDb db = sqltest::MariaDb::FromEnv();
    const auto line = [this](const std::string &key, const std::string &value) {
        return prefix + key + " = \"" + value + "\"\n";
    };
    return line("type", "mysql") + line("ip", db.host) + line("port", port.empty() ? db.port : port) +
           line("user", user.empty() ? db.user : user) + line("password", password.empty() ? db.password : password) +
           line("name", name.empty() ? db.database : name) + line("connect_pool_no", std::to_string(pool)) +
           line("reconnect_time", std::to_string(reconnect_time));
}

// client_ is built from settings_, so settings_ must be declared before it.
Db::Db() : settings_(sqltest::MariaDb::FromEnv()), client_(settings_) {}

void Db::Run(const std::vector<std::string> &statements)
{
    for (const std::string &statement : statements) {
        // Without a connection the message says so instead of calling mysql_error.
        EXPECT_EQ(client_.Run(statement), 0u) << statement << ": "
                                              << (client_.ok() ? mysql_error(client_.handle()) : "no connection");
    }
}

std::string Db::Value(const std::string &statement)
{
    return client_.Value(statement);
}

std::vector<std::vector<std::string>> Db::Rows(const std::string &statement)
{
    std::vector<std::vector<std::string>> rows;
    if (!client_.ok() || mysql_query(client_.handle(), statement.c_str()) != 0) {
        ADD_FAILURE() << statement << ": " << (client_.ok() ? mysql_error(client_.handle()) : "no connection");
        return rows;
    }
    // A statement with no result set gives no rows and no failure.
    MYSQL_RES *result = mysql_store_result(client_.handle());
    if (result == nullptr) {
        return rows;
    }
    const unsigned columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        std::vector<std::string> values;
        for (unsigned i = 0; i < columns; ++i) {
            // A NULL column reads as <null>, so it differs from an empty string.
            values.emplace_back(row[i] != nullptr ? row[i] : "<null>");
        }
        rows.push_back(values);
    }
    mysql_free_result(result);
    return rows;
}

void RunAsRoot(const std::vector<std::string> &statements)
{
    const sqltest::MariaDb db = sqltest::MariaDb::FromEnv();
    MYSQL client;
    mysql_init(&client);
    // Root logs in over the Unix socket with no password; if that fails, none of the statements
    // run.
    if (mysql_real_connect(&client, "localhost", "root", nullptr, nullptr, 0, db.socket.c_str(), 0) == nullptr) {
        ADD_FAILURE() << "root login over " << db.socket << " failed: " << mysql_error(&client);
        mysql_close(&client);
        return;
    }
    for (const std::string &statement : statements) {
        EXPECT_EQ(mysql_query(&client, statement.c_str()), 0) << statement << ": " << mysql_error(&client);
    }
    mysql_close(&client);
}

} // namespace kvt::progtest
