#include "TrackedMemory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KVTBaseMemory.h"

namespace kvt::test {

TrackedUse Tracked()
{
    TrackedUse use{-1, -1};
    FILE *out = std::tmpfile();
    if (out == nullptr || KVTBaseMemoryPrintTable(out) != 0) {
        if (out != nullptr) {
            std::fclose(out);
        }
        return use;
    }
    std::string text;
    std::rewind(out);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        text.append(chunk, n);
    }
    std::fclose(out);
    // The totals head the table; the plain list's count follows its rule.
    const char *plainRule = "++++++++++++++++++++++++++++++\nnoOfMem : ";
    const size_t total = text.find("totMem  : ");
    const size_t plain = text.find(plainRule);
    if (total != std::string::npos && plain != std::string::npos) {
        use.bytes = std::stoi(text.substr(total + std::strlen("totMem  : ")));
        use.blocks = std::stoi(text.substr(plain + std::strlen(plainRule)));
    }
    return use;
}

} // namespace kvt::test
