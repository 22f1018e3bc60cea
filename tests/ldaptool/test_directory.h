// The test slapd seen from the tests: entries made and removed as its
// administrator, stored values read back, and binds tried.
#ifndef KVT_TEST_DIRECTORY_H
#define KVT_TEST_DIRECTORY_H

#include <ldap.h>

#include <map>
#include <string>
#include <vector>

namespace kvt::ldaptest {

class TestDirectory {
public:
    TestDirectory();  // binds as the administrator (a test failure when it cannot)
    ~TestDirectory();
    TestDirectory(const TestDirectory &) = delete;
    TestDirectory &operator=(const TestDirectory &) = delete;

    // Adds an inetOrgPerson entry under people with these attributes
    // (objectClass is added). Returns its DN; a test failure when refused.
    std::string AddPerson(const std::string &uid, const std::map<std::string, std::string> &attributes);
    // The first value of attr of the entry dn, as stored ("" when none).
    std::string Value(const std::string &dn, const std::string &attr);

    // The result code of a simple bind as dn with these password bytes.
    static int Bind(const std::string &dn, const std::string &password);

    static std::string Uri();
    static std::string Base();
    static std::string People() { return "ou=people," + Base(); }

private:
    LDAP *ld_ = nullptr;
    std::vector<std::string> added_;  // removed again at the end
};

} // namespace kvt::ldaptest

#endif
