# Throwaway loopback servers for the tests and the demo.
# Source this file, set KVT_TEST_DIR to an empty directory, then call
# services_start <name>...; services_stop stops everything that was started.
# Servers run in the foreground as children of the calling shell.

KVT_SRC_DIR=${KVT_SRC_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
_kvt_pids=""

_kvt_port_free() { [ -z "$(ss -Hltun "( sport = :$1 )" 2>/dev/null)" ]; }

# Picks the first free port at or above $1.
_kvt_free_port() {
  local p=$1
  while ! _kvt_port_free "$p"; do p=$((p + 1)); done
  echo "$p"
}

# Polls "$@" every 50 ms for up to $KVT_WAIT_SECONDS (default 30).
_kvt_wait_for() {
  local i=0 n=$(( ${KVT_WAIT_SECONDS:-30} * 20 ))
  while ! "$@" >/dev/null 2>&1; do
    i=$((i + 1))
    [ "$i" -ge "$n" ] && return 1
    sleep 0.05
  done
}

_kvt_env() { echo "export $1=\"$2\"" >> "$KVT_TEST_DIR/env.sh"; export "$1=$2"; }

services_start_mysql() {
  local d=$KVT_TEST_DIR/mysql
  mkdir -p "$d"
  KVT_MYSQL_PORT=$(_kvt_free_port "${KVT_MYSQL_PORT:-33306}")
  cat > "$KVT_TEST_DIR/my.cnf" <<CNF
[mariadbd]
user=root
datadir=$d/data
socket=$d/mysql.sock
pid-file=$d/mariadbd.pid
log-error=$d/error.log
port=$KVT_MYSQL_PORT
bind-address=127.0.0.1
skip-name-resolve
innodb_buffer_pool_size=64M
innodb_log_file_size=16M
innodb_flush_log_at_trx_commit=2
innodb_doublewrite=0

[client]
socket=$d/mysql.sock
port=$KVT_MYSQL_PORT

[KVT-SQL]
host=127.0.0.1
port=$KVT_MYSQL_PORT
user=kvt
password=kvtpass
database=kvtdb
CNF
  mariadb-install-db --defaults-file="$KVT_TEST_DIR/my.cnf" --skip-test-db > "$d/install.log" 2>&1 ||
    { echo "services: mariadb-install-db failed (see $d/install.log)" >&2; return 1; }
  mariadbd --defaults-file="$KVT_TEST_DIR/my.cnf" > /dev/null 2>&1 &
  _kvt_pids="$_kvt_pids $!"
  _kvt_wait_for mariadb-admin --defaults-file="$KVT_TEST_DIR/my.cnf" -uroot ping ||
    { echo "services: MariaDB did not start (see $d/error.log)" >&2; return 1; }
  mariadb --defaults-file="$KVT_TEST_DIR/my.cnf" -uroot <<'SQL'
CREATE DATABASE kvtdb;
CREATE USER 'kvt'@'127.0.0.1' IDENTIFIED BY 'kvtpass';
CREATE USER 'kvt'@'localhost' IDENTIFIED BY 'kvtpass';
GRANT ALL PRIVILEGES ON kvtdb.* TO 'kvt'@'127.0.0.1';
GRANT ALL PRIVILEGES ON kvtdb.* TO 'kvt'@'localhost';
SQL
  mariadb --defaults-file="$KVT_TEST_DIR/my.cnf" -uroot kvtdb < "$KVT_SRC_DIR/tests/fixtures/aaadb-schema.sql" ||
    { echo "services: loading the AAA schema failed" >&2; return 1; }
  # The user synchroniser's source: a second database on the same server.
  mariadb --defaults-file="$KVT_TEST_DIR/my.cnf" -uroot <<'SQL'
CREATE DATABASE kvtsrc;
GRANT ALL PRIVILEGES ON kvtsrc.* TO 'kvt'@'127.0.0.1';
GRANT ALL PRIVILEGES ON kvtsrc.* TO 'kvt'@'localhost';
SQL
  mariadb --defaults-file="$KVT_TEST_DIR/my.cnf" -uroot kvtsrc < "$KVT_SRC_DIR/tests/fixtures/syncsrc-schema.sql" ||
    { echo "services: loading the synchroniser's source schema failed" >&2; return 1; }
  _kvt_env KVT_MYSQL_HOST 127.0.0.1
  _kvt_env KVT_MYSQL_PORT "$KVT_MYSQL_PORT"
  _kvt_env KVT_MYSQL_SOCKET "$d/mysql.sock"
  _kvt_env KVT_MYSQL_DB kvtdb
  _kvt_env KVT_MYSQL_USER kvt
  _kvt_env KVT_MYSQL_PASSWORD kvtpass
  _kvt_env KVT_MYSQL_CNF "$KVT_TEST_DIR/my.cnf"
  _kvt_env KVT_MYSQL_SRC_DB kvtsrc
}

# unixODBC data sources over the MariaDB and SQLite ODBC drivers, in private
# odbcinst.ini/odbc.ini files (needs mysql started first for the port).
services_start_odbc() {
  local d=$KVT_TEST_DIR/odbc lib=""
  [ -n "${KVT_MYSQL_PORT:-}" ] || { echo "services: odbc needs mysql started first" >&2; return 1; }
  mkdir -p "$d"
  for lib in /usr/lib/*/odbc /usr/lib/odbc; do [ -e "$lib/libmaodbc.so" ] && break; done
  [ -e "$lib/libmaodbc.so" ] && [ -e "$lib/libsqlite3odbc.so" ] ||
    { echo "services: ODBC drivers not found (odbc-mariadb, libsqliteodbc)" >&2; return 1; }
  cat > "$d/odbcinst.ini" <<INI
[MariaDB]
Description=MariaDB ODBC driver
Driver=$lib/libmaodbc.so

[SQLite3]
Description=SQLite3 ODBC Driver
Driver=$lib/libsqlite3odbc.so
INI
  cat > "$d/odbc.ini" <<INI
[kvt-maria]
Driver=MariaDB
Server=127.0.0.1
Port=$KVT_MYSQL_PORT
Database=kvtdb

[kvt-sqlite]
Driver=SQLite3
Database=$d/test.sqlite
Timeout=2000
INI
  _kvt_env ODBCSYSINI "$d"
  _kvt_env ODBCINI "$d/odbc.ini"
  _kvt_env KVT_ODBC_MARIADB_DSN kvt-maria
  _kvt_env KVT_ODBC_SQLITE_DSN kvt-sqlite
  isql -b kvt-maria "$KVT_MYSQL_USER" "$KVT_MYSQL_PASSWORD" < /dev/null > "$d/check.log" 2>&1 ||
    { echo "services: ODBC data source kvt-maria does not connect (see $d/check.log)" >&2; return 1; }
}

# Starts the named services (default: all of them).
services_start() {
  [ -n "${KVT_TEST_DIR:-}" ] || { echo "services: KVT_TEST_DIR is not set" >&2; return 1; }
  mkdir -p "$KVT_TEST_DIR"
  : > "$KVT_TEST_DIR/env.sh"
  _kvt_env KVT_TEST_DIR "$KVT_TEST_DIR"
  local s
  for s in ${@:-mysql odbc}; do
    "services_start_$s" || return 1
  done
}

# Stops every server started by this shell: TERM, up to 10 s, then KILL.
services_stop() {
  local p i
  for p in $_kvt_pids; do
    kill -TERM "$p" 2>/dev/null || continue
    for i in $(seq 1 200); do
      kill -0 "$p" 2>/dev/null || break
      sleep 0.05
    done
    kill -KILL "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  _kvt_pids=""
}
