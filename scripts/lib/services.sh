# Throwaway loopback servers for the tests and the demo.
# Source this file, set KVT_TEST_DIR to an empty directory, then call
# services_start <name>...; services_stop stops everything that was started.
# Servers run in the foreground as children of the calling shell.

KVT_SRC_DIR=${KVT_SRC_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
# The test FreeRADIUS's EAP logins, certificates and EAP module.
. "$(dirname "${BASH_SOURCE[0]}")/radius_eap.sh"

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

# Exports $1=$2 here and in env.sh (quoted for bash: values may hold any character).
_kvt_env() { printf 'export %s=%q\n' "$1" "$2" >> "$KVT_TEST_DIR/env.sh"; export "$1=$2"; }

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

# Picks the first port at or above $1 that is free together with the
# offsets $2... (a server that listens on several neighbouring ports).
_kvt_free_ports() {
  local p=$1 o ok; shift
  while :; do
    ok=1
    for o in 0 "$@"; do _kvt_port_free $((p + o)) || { ok=0; break; }; done
    [ "$ok" = 1 ] && { echo "$p"; return; }
    p=$((p + 1))
  done
}

# A private FreeRADIUS 3 on 127.0.0.1: auth on KVT_RADIUS_PORT, acct on +1,
# the inner tunnel on +8; client secret kvtsecret; users testuser/testpass
# and bob/bobpass (only from Calling-Station-Id 02-00-00-00-00-01).
# KVT_RADIUS_DICT_DIR is the client library's dictionary directory.
# EAP: PEAP, TTLS and TLS with the users above and certificates of a CA
# made at start (KVT_EAP_*).
services_start_radius() {
  local r=$KVT_TEST_DIR/radius raddb=$KVT_TEST_DIR/radius/raddb
  KVT_RADIUS_PORT=$(_kvt_free_ports "${KVT_RADIUS_PORT:-38812}" 1 8)
  mkdir -p "$r/log" "$r/run"
  cp -a /etc/freeradius/3.0 "$raddb"
  sed -i -e "s|^raddbdir = .*|raddbdir = $raddb|" -e "s|^logdir = .*|logdir = $r/log|" \
         -e "s|^run_dir = .*|run_dir = $r/run|" -e 's|^proxy_requests\s*=.*|proxy_requests = no|' \
         -e 's|^\(\s*\)user = freerad|\1#user = freerad|' -e 's|^\(\s*\)group = freerad|\1#group = freerad|' \
         -e 's|^\(\s*\)reject_delay = .*|\1reject_delay = 0|' "$raddb/radiusd.conf"
  rm -f "$raddb/sites-available/inner-tunnel"
  sed "s|port = 18120|port = $((KVT_RADIUS_PORT + 8))|" /etc/freeradius/3.0/sites-available/inner-tunnel \
    > "$raddb/sites-available/inner-tunnel"
  # Only loopback listeners: the packaged ones listen on every address.
  rm -f "$raddb/sites-available/default"
  awk -v ap="$KVT_RADIUS_PORT" -v cp=$((KVT_RADIUS_PORT + 1)) '
    skip { l=$0; sub(/#.*/,"",l); depth+=gsub(/\{/,"{",l)-gsub(/\}/,"}",l); if (depth==0) skip=0; next }
    /^listen[ \t]*\{/ { skip=1; depth=1; next }
    { print }
    /^server default[ \t]*\{/ {
      print "listen {\n\ttype = auth\n\tipaddr = 127.0.0.1\n\tport = " ap "\n}"
      print "listen {\n\ttype = acct\n\tipaddr = 127.0.0.1\n\tport = " cp "\n}" }
  ' /etc/freeradius/3.0/sites-available/default > "$raddb/sites-available/default"
  cat > "$raddb/clients.conf" <<'CONF'
client localhost {
	ipaddr = 127.0.0.1
	proto = *
	secret = kvtsecret
	require_message_authenticator = no
	nas_type = other
}
CONF
  local users=$raddb/mods-config/files/authorize
  { cat <<'USERS'
testuser	Cleartext-Password := "testpass"
	Reply-Message := "Hello, %{User-Name}"

bob	Cleartext-Password := "bobpass", Calling-Station-Id == "02-00-00-00-00-01"
	Reply-Message := "bob from his station"

USERS
    _kvt_eap_users
    cat /etc/freeradius/3.0/mods-config/files/authorize; } > "$users.new"
  rm -f "$users"; mv "$users.new" "$users"
  _kvt_eap_certs "$r/certs" ||
    { echo "services: making the EAP test certificates failed (see $r/certs/openssl.log)" >&2; return 1; }
  _kvt_radius_eap "$raddb" "$r/certs"
  freeradius -d "$raddb" -C -l "$r/log/check.log" > "$r/log/check.out" 2>&1 ||
    { echo "services: FreeRADIUS configuration check failed (see $r/log/check.log)" >&2; return 1; }
  freeradius -d "$raddb" -f -l "$r/log/radius.log" > /dev/null 2>&1 &
  _kvt_pids="$_kvt_pids $!"
  _kvt_wait_for grep 'Ready to process requests' "$r/log/radius.log" ||
    { echo "services: FreeRADIUS did not start (see $r/log/radius.log)" >&2; return 1; }
  _kvt_env KVT_RADIUS_HOST 127.0.0.1
  _kvt_env KVT_RADIUS_PORT "$KVT_RADIUS_PORT"
  _kvt_env KVT_RADIUS_SECRET kvtsecret
  _kvt_env KVT_RADIUS_USER testuser
  _kvt_env KVT_RADIUS_PASSWORD testpass
  _kvt_env KVT_RADIUS_DICT_DIR /usr/share/freeradius
  _kvt_env KVT_RADIUS_RADDB "$raddb"
  _kvt_eap_env "$r/certs"
}

# A private slapd on ldap://127.0.0.1:KVT_LDAP_PORT: dc=example,dc=com with
# cn=admin/rootsecret and the people alice/alicepw and bob/bobpw, and a
# read-only o=frozen (every change unwilling to perform) holding carol.
services_start_slapd() {
  local l=$KVT_TEST_DIR/ldap
  KVT_LDAP_PORT=$(_kvt_free_port "${KVT_LDAP_PORT:-38389}")
  mkdir -p "$l/db" "$l/frozen"
  cat > "$l/slapd.conf" <<CONF
include         /etc/ldap/schema/core.schema
include         /etc/ldap/schema/cosine.schema
include         /etc/ldap/schema/inetorgperson.schema
include         /etc/ldap/schema/nis.schema
pidfile         $l/slapd.pid
argsfile        $l/slapd.args
modulepath      /usr/lib/ldap
moduleload      back_mdb

database        mdb
maxsize         104857600
suffix          "dc=example,dc=com"
rootdn          "cn=admin,dc=example,dc=com"
rootpw          rootsecret
directory       $l/db
index           objectClass eq
index           uid eq

access to attrs=userPassword
        by self write
        by anonymous auth
        by * none
access to *
        by * read

database        mdb
maxsize         10485760
suffix          "o=frozen"
rootdn          "cn=admin,o=frozen"
directory       $l/frozen
readonly        on
access to attrs=userPassword
        by anonymous auth
        by * none
access to *
        by * read
CONF
  cat > "$l/base.ldif" <<'LDIF'
dn: dc=example,dc=com
objectClass: top
objectClass: dcObject
objectClass: organization
o: Example
dc: example

dn: ou=people,dc=example,dc=com
objectClass: organizationalUnit
ou: people

dn: uid=alice,ou=people,dc=example,dc=com
objectClass: inetOrgPerson
uid: alice
cn: Alice Example
sn: Example
mail: alice@example.com
userPassword: alicepw

dn: uid=bob,ou=people,dc=example,dc=com
objectClass: inetOrgPerson
uid: bob
cn: Bob Example
sn: Example
userPassword: bobpw
LDIF
  cat > "$l/frozen.ldif" <<'LDIF'
dn: o=frozen
objectClass: organization
o: frozen

dn: uid=carol,o=frozen
objectClass: inetOrgPerson
uid: carol
cn: Carol Frozen
sn: Frozen
userPassword: carolpw
LDIF
  slapadd -q -f "$l/slapd.conf" -b "dc=example,dc=com" -l "$l/base.ldif" > "$l/slapadd.log" 2>&1 &&
    slapadd -q -f "$l/slapd.conf" -b "o=frozen" -l "$l/frozen.ldif" >> "$l/slapadd.log" 2>&1 ||
    { echo "services: slapadd failed (see $l/slapadd.log)" >&2; return 1; }
  slapd -f "$l/slapd.conf" -h "ldap://127.0.0.1:$KVT_LDAP_PORT/" -d 0 > "$l/slapd.log" 2>&1 &
  _kvt_pids="$_kvt_pids $!"
  _kvt_wait_for env LDAPNOINIT=1 ldapsearch -x -H "ldap://127.0.0.1:$KVT_LDAP_PORT" -b "" -s base ||
    { echo "services: slapd did not start (see $l/slapd.log)" >&2; return 1; }
  _kvt_env KVT_LDAP_HOST 127.0.0.1
  _kvt_env KVT_LDAP_PORT "$KVT_LDAP_PORT"
  _kvt_env KVT_LDAP_URI "ldap://127.0.0.1:$KVT_LDAP_PORT"
  _kvt_env KVT_LDAP_BASE "dc=example,dc=com"
  _kvt_env KVT_LDAP_ADMIN_DN "cn=admin,dc=example,dc=com"
  _kvt_env KVT_LDAP_ADMIN_PASSWORD rootsecret
  _kvt_env KVT_LDAP_FROZEN_BASE "o=frozen"
}

# Starts the named services (default: all of them).
services_start() {
  [ -n "${KVT_TEST_DIR:-}" ] || { echo "services: KVT_TEST_DIR is not set" >&2; return 1; }
  mkdir -p "$KVT_TEST_DIR"
  : > "$KVT_TEST_DIR/env.sh"
  _kvt_env KVT_TEST_DIR "$KVT_TEST_DIR"
  local s
  for s in ${@:-mysql odbc radius slapd}; do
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
