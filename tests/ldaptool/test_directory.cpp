/*
 * Keeps one libldap connection bound as the test directory's administrator, with the URI, base and
 * credentials read from the service environment. AddPerson deletes any leftover entry with the
 * same DN, adds the new one and records its DN; the destructor deletes every recorded DN before
 * unbinding. Value reads back through the administrator connection, while Bind opens a connection
 * of its own for each call, so the administrator session stays as it is.
 */
#include "test_directory.h"

#include <gtest/gtest.h>

#include "service_support.h"

namespace kvt::ldaptest {

namespace {

// Returns null only when ldap_initialize fails; after a refused bind the handle is still returned,
// with the bind's code in *code, and the caller must unbind it.
LDAP *Connect(const std::string &dn, const std::string &password, int *code)
{
    LDAP *ld = nullptr;
    *code = ldap_initialize(&ld, TestDirectory::Uri().c_str());
    if (*code != LDAP_SUCCESS) {
        return nullptr;
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Copied because berval takes a non-const pointer to the bytes.
    std::string bytes = password;
    struct berval credentials = {static_cast<ber_len_t>(bytes.size()), bytes.data()};
    *code = ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    return ld;
}

} // namespace

std::string TestDirectory::Uri()
{
    return kvt::svctest::ServiceEnv("KVT_LDAP_URI");
}

std::string TestDirectory::Base()
{
    return kvt::svctest::ServiceEnv("KVT_LDAP_BASE");
}

TestDirectory::TestDirectory()
{
    int code = LDAP_OTHER;
    ld_ = Connect(kvt::svctest::ServiceEnv("KVT_LDAP_ADMIN_DN"), kvt::svctest::ServiceEnv("KVT_LDAP_ADMIN_PASSWORD"),
                  &code);
    // Only recorded as a failure: the object is still built, and ld_ may hold a connection whose
    // bind was refused.
    EXPECT_EQ(code, LDAP_SUCCESS) << "administrator bind: " << ldap_err2string(code);
}

TestDirectory::~TestDirectory()
{
    if (ld_ != nullptr) {
        for (const std::string &dn : added_) {
            ldap_delete_ext_s(ld_, dn.c_str(), nullptr, nullptr);
        }
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
    }
}

std::string TestDirectory::AddPerson(const std::string &uid, const std::map<std::string, std::string> &attributes)
{
    const std::string dn = "uid=" + uid + "," + People();
    std::map<std::string, std::string> all = attributes;
    // The uid attribute always matches the RDN, overriding any uid passed in; sn and cn are set
    // only when the caller gave none, since emplace keeps an existing value.
    all["uid"] = uid;
    all.emplace("sn", "Test");
    all.emplace("cn", uid);
    std::vector<std::string> values;
    // Needed: lists holds pointers into the strings of values, and a reallocation would move them;
    // at most all.size() strings are pushed, so none happens.
    values.reserve(all.size() + 1);
    std::vector<LDAPMod> mods(all.size() + 1);
    std::vector<std::vector<char *>> lists(all.size() + 1);
    size_t i = 0;
    char object_class[] = "objectClass";
    char person[] = "inetOrgPerson";
    lists[i] = {person, nullptr};
    mods[i] = LDAPMod{LDAP_MOD_ADD, object_class, {lists[i].data()}};
    for (const auto &[type, value] : all) {
        ++i;
        values.push_back(value);
        lists[i] = {values.back().data(), nullptr};
        mods[i] = LDAPMod{LDAP_MOD_ADD, const_cast<char *>(type.c_str()), {lists[i].data()}};
    }
    std::vector<LDAPMod *> pointers;
    for (LDAPMod &mod : mods) {
        pointers.push_back(&mod);
    }
    // ldap_add_ext_s takes a null-terminated array.
    pointers.push_back(nullptr);
    ldap_delete_ext_s(ld_, dn.c_str(), nullptr, nullptr);  // left by an earlier, interrupted run
    const int code = ldap_add_ext_s(ld_, dn.c_str(), pointers.data(), nullptr, nullptr);
    EXPECT_EQ(code, LDAP_SUCCESS) << dn << ": " << ldap_err2string(code);
    // Recorded even when the add was refused, so the destructor also tries to delete it.
    added_.push_back(dn);
    return dn;
}

std::string TestDirectory::Value(const std::string &dn, const std::string &attr)
{
    char *attrs[] = {const_cast<char *>(attr.c_str()), nullptr};
    LDAPMessage *result = nullptr;
    std::string value;
    // Base scope with a match-all filter reads exactly the entry dn, asking only for attr.
    if (ldap_search_ext_s(ld_, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr, nullptr, 0,
                          &result) == LDAP_SUCCESS) {
        LDAPMessage *entry = ldap_first_entry(ld_, result);
        struct berval **values = entry != nullptr ? ldap_get_values_len(ld_, entry, attr.c_str()) : nullptr;
        if (values != nullptr && values[0] != nullptr) {
            // Only the first value is kept; further values of a multi-valued attribute are
            // ignored.
            value.assign(values[0]->bv_val, values[0]->bv_len);
        }
        ldap_value_free_len(values);
    }
    ldap_msgfree(result);
    return value;
}

int TestDirectory::Bind(const std::string &dn, const std::string &password)
{
    int code = LDAP_OTHER;
    LDAP *ld = Connect(dn, password, &code);
    if (ld != nullptr) {
        ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
    return code;
}

} // namespace kvt::ldaptest
