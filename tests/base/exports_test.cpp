// The shared library exports exactly the functions and data its public
// headers declare with KVT_BASE_API, and each of those is noexcept.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "BaseTestSupport.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseMemory.h"
#include "KVTBaseString.h"

namespace {

// Declarations start a line with KVT_BASE_API and run to their ';'.
std::set<std::string> DeclaredNames(std::set<std::string> &withoutNoexcept)
{
    std::set<std::string> names;
    // A function is a KVTBase name followed by '('. Data is a name with an optional [...] and then
    // ';'.
    const std::regex function(R"(\b(KVTBase\w+)\s*\()");
    const std::regex data(R"(\b(KVTBase\w+)\s*(\[[^\]]*\])?\s*;)");
    for (const auto &entry : std::filesystem::directory_iterator(KVT_BASE_PUBLIC_HEADERS)) {
        const std::string text = kvt::test::ReadFile(entry.path().string());
        for (size_t at = text.find("KVT_BASE_API "); at != std::string::npos; at = text.find("KVT_BASE_API ", at + 1)) {
            // Only occurrences at the very start of a line count as declarations.
            if (at > 0 && text[at - 1] != '\n') {
                continue;
            }
            // The declaration text runs to the next ';', which is included.
            const std::string decl = text.substr(at, text.find(';', at) - at + 1);
            std::smatch m;
            if (std::regex_search(decl, m, function)) {
                names.insert(m[1]);
                // The declaration's own text must contain KVT_BASE_NOEXCEPT.
                if (decl.find("KVT_BASE_NOEXCEPT") == std::string::npos) {
                    withoutNoexcept.insert(m[1]);
                }
            } else if (std::regex_search(decl, m, data)) {
                names.insert(m[1]);
            } else {
                ADD_FAILURE() << "cannot read declaration: " << decl;
            }
        }
    }
    return names;
}

std::set<std::string> ExportedNames()
{
    std::set<std::string> names;
    // nm -D --defined-only lists the dynamic symbols the library defines. The path is
    // single-quoted for the shell.
    const std::string command = std::string("nm -D --defined-only '") + KVT_BASE_SHARED_LIBRARY + "'";
    FILE *nm = popen(command.c_str(), "r");
    if (nm == nullptr) {
        return names;
    }
    char line[1024];
    while (fgets(line, sizeof line, nm) != nullptr) {
        char type = 0;
        char name[900];
        // Each nm line is address, type and name. %*s skips the address, and %899s fits the name
        // into its 900-byte buffer.
        if (sscanf(line, "%*s %c %899s", &type, name) == 2) {
            names.insert(name);
        }
    }
    // A nonzero exit from nm means the list may be partial.
    EXPECT_EQ(pclose(nm), 0);
    return names;
}

TEST(Exports, ExactlyTheDeclaredInterface)
{
    std::set<std::string> withoutNoexcept;
    const std::set<std::string> declared = DeclaredNames(withoutNoexcept);
    // More than 90 names guards against a header directory that yields nothing.
    ASSERT_GT(declared.size(), 90u);
    EXPECT_EQ(ExportedNames(), declared);
    // The streamed message is built only on failure, so begin() is dereferenced only when the set
    // is not empty.
    EXPECT_TRUE(withoutNoexcept.empty()) << *withoutNoexcept.begin();
}

TEST(Exports, CallsCannotThrow)
{
    // Checked at compile time: the declarations themselves must be noexcept.
    static_assert(noexcept(KVTBaseMemoryMalloc(1)));
    static_assert(noexcept(KVTBaseErrLogPrint(1, "x")));
    static_assert(noexcept(KVTBaseStringNCpy(nullptr, nullptr, 0)));
}

} // namespace
