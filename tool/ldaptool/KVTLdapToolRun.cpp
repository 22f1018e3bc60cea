// The run of kvt_ldaptool over the OpenLDAP client library.
#include "KVTLdapToolRun.h"

#include <ldap.h>

#include <cstdio>
#include <string>
#include <sys/time.h>

#include "KVTBaseErrLog.h"
#include "KVTLdapToolText.h"
#include "KVTProgram.h"

namespace {

constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
constexpr int kInfo = KVT_BASE_ERR_LOG_LEVEL_INFO;
constexpr int kDebug = KVT_BASE_ERR_LOG_LEVEL_DEBUG;
constexpr const char *kName = KVT_LDAPTOOL_PROGNAME;
// Bounds the connect to the server; set on the handle by SetOptions before the bind.
constexpr int kNetworkTimeoutSeconds = 1;
// The server is asked to stop a search after 3 seconds, one second before the client's own
// 4-second wait in Search.
constexpr int kServerTimeLimitSeconds = 3;
constexpr int kWaitSeconds = 4;  // for the bind's answer and for the search
// Buffer for the formatted filter, terminator included; a filter that does not fit is logged and
// the search is skipped.
constexpr int kFilterSize = 512;

// Results the run tells apart.
constexpr int kConstraintViolation = LDAP_CONSTRAINT_VIOLATION;  // 19
constexpr int kInvalidCredentials = LDAP_INVALID_CREDENTIALS;    // 49
constexpr int kNoSuchObject = LDAP_NO_SUCH_OBJECT;               // 32
constexpr int kUnwillingToPerform = LDAP_UNWILLING_TO_PERFORM;   // 53

// Search results with a line of their own; any other failure logs its text.
struct SearchErrorRow {
    int code;
    const char *line;
};
// Search scans these rows in order; a code not listed here is logged with the handle's own error
// text.
constexpr SearchErrorRow kSearchErrors[] = {
    {LDAP_SERVER_DOWN, "%s : ldap_search_st() error.. - LDAP_SERVER_DOWN"},
    {LDAP_FILTER_ERROR, "%s : ldap_search_st() error.. - LDAP_FILTER_ERROR"},
    {LDAP_TIMEOUT, "%s : ldap_search_st() error.. - LDAP_TIMEOUT"},
    {LDAP_INSUFFICIENT_ACCESS, "%s : ldap_search_st() error.. - LDAP_INSUFFICIENT_ACCESS"},
};

// The report attributes: label and setting.
struct ReportRow {
    const char *label;
    char *const *attr;
};
// Built from the same list as the config fields, so the rows follow their order. Each row holds
// the address of its field, so the value read is the one bound when the file was read.
#define KVT_LDAPTOOL_REPORT_ROW(label) {#label, &config.label##_attr},
const ReportRow kReport[] = {KVT_LDAPTOOL_REPORT_ATTRS(KVT_LDAPTOOL_REPORT_ROW)};

// Turns a null setting into "" for log formats and library calls.
const char *Text(const char *value)
{
    return value != nullptr ? value : "";
}

// The connection: unbound when the run ends, on every path.
class Directory {
public:
    Directory() = default;
    Directory(const Directory &) = delete;
    Directory &operator=(const Directory &) = delete;
    ~Directory()
    {
        if (ld_ != nullptr) {
            ldap_unbind_ext_s(ld_, nullptr, nullptr);
        }
    }
    // Returns a reference so that ldap_initialize can write straight into ld_, which the
    // destructor then unbinds.
    LDAP *&handle() { return ld_; }
    LDAP *get() const { return ld_; }

    // Text of the handle's last result code.
    const char *ErrorText() const
    {
        // LDAP_OTHER stays the code when ldap_get_option cannot fill it in.
        int code = LDAP_OTHER;
        ldap_get_option(ld_, LDAP_OPT_RESULT_CODE, &code);
        return ldap_err2string(code);
    }

private:
    LDAP *ld_ = nullptr;
};

// A search result, freed when the run ends.
struct Result {
    // Filled by ldap_search_ext_s in Search and freed whenever LookUpUser returns.
    LDAPMessage *message = nullptr;
    Result() = default;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    ~Result()
    {
        if (message != nullptr) {
            ldap_msgfree(message);
        }
    }
};

// Sets one option on the handle; a failure is logged and the run goes on.
void SetOption(const Directory &dir, int option, const void *value, const char *failure, long shown)
{
    if (ldap_set_option(dir.get(), option, value) != LDAP_OPT_SUCCESS) {
        KVTBaseErrLogPrint(kError, failure, kName, shown, dir.ErrorText());
    }
}

void SetOptions(const Directory &dir)
{
    const struct timeval network = {kNetworkTimeoutSeconds, 0};
    const int limit = kServerTimeLimitSeconds;
    const int version = LDAP_VERSION3;
    SetOption(dir, LDAP_OPT_NETWORK_TIMEOUT, &network,
              "%s : ldap_set_option() error.. - could not set LDAP_OPT_NETWORK_TIMEOUT %ld: %s",
              static_cast<long>(network.tv_sec));
    SetOption(dir, LDAP_OPT_TIMELIMIT, &limit,
              "%s : ldap_set_option() error.. - could not set LDAP_OPT_TIMELIMIT %ld: %s", limit);
    SetOption(dir, LDAP_OPT_PROTOCOL_VERSION, &version,
              "%s : ldap_set_option() error.. - could not set LDAP_OPT_PROTOCOL_VERSION %ld: %s", version);
    // Without tls_mode only the timeouts and the protocol version are set.
    if (config.tls_mode == 0) {
        return;
    }
    const int tls = config.tls_mode;  // 1: LDAP_OPT_X_TLS_HARD
    SetOption(dir, LDAP_OPT_X_TLS, &tls,
              "%s : ldap_set_option() error.. - could not set LDAP_OPT_X_TLS %ld: %s", tls);
    // The server's certificate must verify; library-wide, where the TLS
    // context the connection uses takes it from.
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    if (ldap_set_option(nullptr, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) != LDAP_OPT_SUCCESS) {
        KVTBaseErrLogPrint(kError, "%s : ldap_set_option() error.. - could not set LDAP_OPT_X_TLS_REQUIRE_CERT %s: %s",
                           kName, "demand", dir.ErrorText());
    }
}

// Binds with the configured identity. True when the bind succeeded; false
// after logging why (the caller then ends the run).
bool Bind(const Directory &dir)
{
    LDAP *ld = dir.get();
    KVTBaseErrLogPrint(kDebug, "%s : bind as %s/%s to %s: %d", kName, Text(config.identity),
                       KVTProgramMasked(config.password).c_str(), Text(config.server), config.port);
    // Copied into a local string because the berval needs a non-const pointer and a length.
    std::string password = Text(config.password);
    struct berval credentials = {static_cast<ber_len_t>(password.size()), password.data()};
    int msgid = -1;
    std::string error;
    // The bind is sent without waiting; msgid is the number its answer is matched by.
    if (ldap_sasl_bind(ld, Text(config.identity), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, &msgid) !=
        LDAP_SUCCESS) {
        error = dir.ErrorText();
    } else {
        KVTBaseErrLogPrint(kDebug, "%s : waiting for bind result..", kName);
        struct timeval wait = {kWaitSeconds, 0};
        LDAPMessage *answer = nullptr;
        // Waits at most kWaitSeconds: 0 means no answer in time, a negative value a library error.
        const int got = ldap_result(ld, msgid, LDAP_MSG_ALL, &wait, &answer);
        if (got == 0) {
            error = "timeout";
        } else if (got < 0) {
            error = dir.ErrorText();
        } else {
            int code = LDAP_OTHER;
            // The last argument frees the answer. A parse failure stands in for the server's code,
            // so it is reported below.
            const int parsed = ldap_parse_result(ld, answer, &code, nullptr, nullptr, nullptr, nullptr, 1);
            if (parsed != LDAP_SUCCESS) {
                code = parsed;
            }
            // These two codes get lines of their own and skip the generic failure line at the end.
            if (code == kConstraintViolation) {
                KVTBaseErrLogPrint(kError, "%s : bind failed with constraint violation", kName);
                return false;
            }
            if (code == kInvalidCredentials) {
                KVTBaseErrLogPrint(kError, "%s : bind failed with invalid credentials", kName);
                return false;
            }
            if (code == LDAP_SUCCESS) {
                KVTBaseErrLogPrint(kDebug, "%s : bind was successful", kName);
                return true;
            }
            error = ldap_err2string(code);
        }
    }
    // Reached for a send failure, a timeout, a wait error or any other result code; error holds
    // the text for each.
    KVTBaseErrLogPrint(kError, "%s : %s bind to %s: %d failed - %s", kName, Text(config.identity),
                       Text(config.server), config.port, error.c_str());
    return false;
}

// Searches the subtree for the user. True when the result is worth counting.
bool Search(const Directory &dir, const std::string &user, Result &result)
{
    char filter[kFilterSize];
    // Escaped first, so filter characters in the -u name match literally: "a*b" becomes "a\2ab".
    const std::string escaped = KVTLdapToolEscapeFilterValue(user);
    // config.filter was checked at start-up to hold one "%s", which takes the escaped name.
    if (KVTProgramFormat(filter, sizeof filter, config.filter, {escaped.c_str()}) < 0) {
        KVTBaseErrLogPrint(kError, "%s : search filter for user[%s] does not fit %d bytes", kName, user.c_str(),
                           kFilterSize);
        return false;
    }
    KVTBaseErrLogPrint(kInfo, "%s : search ldap(%s, %s) start", kName, Text(config.basedn), filter);
    struct timeval wait = {kWaitSeconds, 0};
    // No attribute list and attrsonly 0 bring every attribute; a size limit of 0 sets no
    // client-side limit.
    const int code = ldap_search_ext_s(dir.get(), Text(config.basedn), LDAP_SCOPE_SUBTREE, filter, nullptr, 0,
                                       nullptr, nullptr, &wait, 0, &result.message);
    KVTBaseErrLogPrint(kInfo, "%s : search ldap(%s, %s) end", kName, Text(config.basedn), filter);
    // A missing base counts as a result, so LookUpUser reports "object not found" through a count
    // of 0.
    if (code == LDAP_SUCCESS || code == kNoSuchObject) {
        return true;
    }
    for (const SearchErrorRow &row : kSearchErrors) {
        if (row.code == code) {
            KVTBaseErrLogPrint(kError, row.line, kName);
            return false;
        }
    }
    KVTBaseErrLogPrint(kError, "%s : ldap_search_st() error.. - %s", kName, dir.ErrorText());
    return false;
}

// Logs the report attributes of the entry for the user.
void Report(const Directory &dir, LDAPMessage *entry, const char *user)
{
    for (const ReportRow &row : kReport) {
        const char *attr = *row.attr;
        // A report attribute left unset in the file is only a debug line, never an error.
        if (attr == nullptr) {
            KVTBaseErrLogPrint(kDebug, "%s : %s_attr attribute not set", kName, row.label);
            continue;
        }
        struct berval **values = ldap_get_values_len(dir.get(), entry, attr);
        if (values == nullptr || values[0] == nullptr) {
            KVTBaseErrLogPrint(kError, "%s : user[%s]'s %s not found", kName, user, row.label);
        } else {
            // A berval is not terminated, so the text is built from its length; only the first
            // value is logged.
            const std::string first(values[0]->bv_val, values[0]->bv_len);
            KVTBaseErrLogPrint(kInfo, "%s : checking user[%s]'s %s is [%s]", kName, user, row.label, first.c_str());
        }
        ldap_value_free_len(values);
    }
}

// Replaces the user's password and prints the outcome ("0" or "53").
void ChangePassword(const Directory &dir, const char *user, const std::string &new_password,
                    const std::string &value)
{
    // The library only reads the value.
    struct berval bv = {static_cast<ber_len_t>(value.size()), const_cast<char *>(value.data())};
    // The value list ends with a null pointer.
    struct berval *values[] = {&bv, nullptr};
    LDAPMod mod = {};
    // LDAP_MOD_BVALUES makes the library read mod_vals as bervals, which carry the UTF-16LE value
    // with its zero bytes intact.
    mod.mod_op = LDAP_MOD_REPLACE | LDAP_MOD_BVALUES;
    mod.mod_type = config.userpassword_attr;
    mod.mod_vals.modv_bvals = values;
    LDAPMod *mods[] = {&mod, nullptr};
    const int code = ldap_modify_ext_s(dir.get(), user, mods, nullptr, nullptr);
    // Only the masked form of the new password reaches the log.
    const std::string masked = KVTProgramMasked(new_password.c_str());
    if (code == LDAP_SUCCESS) {
        KVTBaseErrLogPrint(kInfo, "%s : changing user[%s]'s %s => [%s]", kName, user, config.userpassword_attr,
                           masked.c_str());
        // Standard output gets the code only for success (0) and unwilling-to-perform (53); any
        // other code prints nothing and only logs.
        printf("%d\n", code);
    } else if (code == kUnwillingToPerform) {
        KVTBaseErrLogPrint(kError, "%s : user[%s]'s new password[%s] is malformed..", kName, user, masked.c_str());
        printf("%d\n", code);
    } else {
        KVTBaseErrLogPrint(kError, "%s : ldap_modify() error..", kName);
    }
    // Flushed so the code reaches a pipe or file at once.
    fflush(stdout);
}

// The search and what follows it, for a -u name.
void LookUpUser(const Directory &dir, const KVTLdapToolOptions &options)
{
    Result result;
    if (!Search(dir, options.user, result)) {
        return;
    }
    // A search that returned no message counts as no entries.
    const int count = result.message != nullptr ? ldap_count_entries(dir.get(), result.message) : 0;
    if (count == 0) {
        KVTBaseErrLogPrint(kError, "%s : ldap_count_entries() error.. - object not found", kName);
        return;
    }
    // More than one match is refused rather than picking one, so no password is changed on an
    // ambiguous name.
    if (count != 1) {
        KVTBaseErrLogPrint(kError, "%s : ldap_count_entries() error.. - got ambiguous search result (%d results)",
                           kName, count);
        return;
    }
    LDAPMessage *entry = ldap_first_entry(dir.get(), result.message);
    if (entry == nullptr) {
        KVTBaseErrLogPrint(kError, "%s : ldap_first_entry() error..", kName);
        return;
    }
    char *dn = nullptr;
    // With user_dn_mode the entry's DN names the user in the log lines and is the target of the
    // modify; otherwise the -u text is used as given.
    if (config.user_dn_mode != 0) {
        dn = ldap_get_dn(dir.get(), entry);
        if (dn == nullptr) {
            KVTBaseErrLogPrint(kError, "%s : ldap_get_dn() error..", kName);
            return;
        }
    }
    const char *user = dn != nullptr ? dn : options.user.c_str();
    Report(dir, entry, user);
    // A change needs both the attribute setting and a non-empty -n.
    if (config.userpassword_attr != nullptr && !options.new_password.empty()) {
        ChangePassword(dir, user, options.new_password, options.new_password_value);
    } else {
        KVTBaseErrLogPrint(kDebug, "%s : userpassword_attr attribute not set or -n config not set", kName);
    }
    // Frees the DN taken from the entry; dn is null when user_dn_mode is 0.
    ldap_memfree(dn);
}

} // namespace

void KVTLdapToolRun(const KVTLdapToolOptions &options)
{
    Directory dir;
    const std::string uri = "ldap://" + std::string(Text(config.server)) + ":" + std::to_string(config.port);
    if (ldap_initialize(&dir.handle(), uri.c_str()) != LDAP_SUCCESS || dir.get() == nullptr) {
        // Cleared so the destructor does not unbind a handle that was never set up.
        dir.handle() = nullptr;
        KVTBaseErrLogPrint(kError, "%s : ldap_init() error..", kName);
        return;
    }
    if (config.tls_mode != 0) {
        KVTBaseErrLogPrint(kDebug, "%s : setting TLS mode to %d", kName, config.tls_mode);
    }
    // Options go on before the bind so its connection uses them.
    SetOptions(dir);
    if (!Bind(dir)) {
        return;
    }
    // Without -u the run only checks that the bind succeeds.
    if (!options.user.empty()) {
        LookUpUser(dir, options);
    }
}
