# The EAP side of the test FreeRADIUS (sourced by services.sh): its test
# logins, a throwaway CA with the server's and a client's certificates, and
# the packaged EAP module pointed at them.

# The logins: PEAP (inner MSCHAPv2) and TTLS (inner PAP) users whose
# passwords hold what a shell, a users file or an eapol_test network block
# would take apart unless each value is kept whole; TLS logs in with a
# client certificate whose CN is its user name.
_kvt_eap_peap_user=kvt-peap
_kvt_eap_peap_password=$'peap pw \'q\' "d" \\b $x'
_kvt_eap_ttls_user=kvt-ttls
_kvt_eap_ttls_password=$'ttls"pw\\\n}\nnetwork={ $(x) `y` #z'
_kvt_eap_tls_user=kvt-tls

# $1 as a double-quoted string of a FreeRADIUS users file.
_kvt_radius_quote() {
  local v=${1//\\/\\\\}
  v=${v//\"/\\\"}
  printf '"%s"' "${v//$'\n'/\\n}"
}

# The users file's entries of the PEAP and TTLS users.
_kvt_eap_users() {
  printf '%s\tCleartext-Password := %s\n\n' \
    "$_kvt_eap_peap_user" "$(_kvt_radius_quote "$_kvt_eap_peap_password")" \
    "$_kvt_eap_ttls_user" "$(_kvt_radius_quote "$_kvt_eap_ttls_password")"
}

# A throwaway CA in $1 (ca.pem), the server's certificate and key signed by
# it (server.pem, server.key) and the TLS user's certificate and key
# (client.pem, client.key); EC keys, valid for two days, owner only.
_kvt_eap_certs() {
  local d=$1 name
  mkdir -p "$d"
  ( umask 077; cd "$d" &&
    for name in ca server client; do
      openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$name.key" || exit 1
    done
    openssl req -x509 -new -key ca.key -subj "/CN=KVT test CA" -days 2 -out ca.pem \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
    _kvt_eap_sign server "KVT test RADIUS" serverAuth &&
    _kvt_eap_sign client "$_kvt_eap_tls_user" clientAuth ) > "$d/openssl.log" 2>&1
}

# Signs a certificate <$1>.pem for the key <$1>.key with CN $2 and extended
# key usage $3 by the CA of the current directory.
_kvt_eap_sign() {
  printf 'basicConstraints = CA:FALSE\nextendedKeyUsage = %s\n' "$3" > "$1.ext"
  openssl req -new -key "$1.key" -subj "/CN=$2" -out "$1.csr" &&
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
      -extfile "$1.ext" -out "$1.pem"
}

# The packaged EAP module with the certificates of $2: the server's own, its
# CA as the only one trusted for client certificates, and the CN of a
# client certificate held to the login's User-Name.
_kvt_radius_eap() {
  local raddb=$1 certs=$2
  rm -f "$raddb/mods-available/eap"
  sed -e "s|^\(\s*private_key_file\) = .*|\1 = $certs/server.key|" \
      -e "s|^\(\s*certificate_file\) = .*|\1 = $certs/server.pem|" \
      -e "s|^\(\s*ca_file\) = .*|\1 = $certs/ca.pem|" \
      -e '/^\s*ca_path = /d' -e '/^\s*private_key_password = /d' \
      -e 's|^\s*#\(\s*check_cert_cn = %{User-Name}\)|\1|' \
      /etc/freeradius/3.0/mods-available/eap > "$raddb/mods-available/eap"
}

# The logins and the certificates of $1 for the tests (KVT_EAP_*).
_kvt_eap_env() {
  _kvt_env KVT_EAP_PEAP_USER "$_kvt_eap_peap_user"
  _kvt_env KVT_EAP_PEAP_PASSWORD "$_kvt_eap_peap_password"
  _kvt_env KVT_EAP_TTLS_USER "$_kvt_eap_ttls_user"
  _kvt_env KVT_EAP_TTLS_PASSWORD "$_kvt_eap_ttls_password"
  _kvt_env KVT_EAP_TLS_USER "$_kvt_eap_tls_user"
  _kvt_env KVT_EAP_CA_CERT "$1/ca.pem"
  _kvt_env KVT_EAP_TLS_CERT "$1/client.pem"
  _kvt_env KVT_EAP_TLS_KEY "$1/client.key"
}
