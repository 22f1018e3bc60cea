/*
 * Reads the memory table that KVTBaseMemoryPrintTable prints and builds the text that tests expect
 * to find in it. TrackedTable captures the printed table through a temporary file. Tracked pulls
 * the total byte count and the plain list's block count out of that text. The Table* helpers each
 * build one piece of the layout, so a test can assemble an expected table and compare it with
 * TrackedTable.
 */
#include "TrackedMemory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "KVTBaseMemory.h"

namespace kvt::test {

std::string TrackedTable()
{
    FILE *out = std::tmpfile();
    // A missing temporary file or a nonzero answer from the printer gives an empty string, so
    // callers cannot tell a failure from an empty table.
    if (out == nullptr || KVTBaseMemoryPrintTable(out) != 0) {
        if (out != nullptr) {
            std::fclose(out);
        }
        return "";
    }
    std::string text;
    // The printer leaves the file position at the end, so without the rewind the read loop would
    // read nothing.
    std::rewind(out);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) {
        text.append(chunk, n);
    }
    std::fclose(out);
    return text;
}

std::string TableHead(int groups, int total)
{
    return "noOfGrp : " + std::to_string(groups) + "\ntotMem  : " + std::to_string(total) + "\nmaxId   : 544\n";
}

std::string TableGroup(int id, int total, int count)
{
    return std::string(31, '=') + "\n\t grpId   : " + std::to_string(id) + "\n\t totMem  : " + std::to_string(total) +
           "\n\t noOfMem : " + std::to_string(count) + "\n";
}

std::string TablePlain(int count)
{
    return std::string(30, '+') + "\nnoOfMem : " + std::to_string(count) + "\n";
}

std::string TableBlock(int size)
{
    return std::string(31, '-') + "\n\t\tmem len : " + std::to_string(size) + "\n";
}

TrackedUse Tracked()
{
    // {-1, -1} stays as the answer whenever the table text is empty or either marker is missing.
    TrackedUse use{-1, -1};
    const std::string text = TrackedTable();
    // The totals head the table; the plain list's count follows its rule.
    const char *plainRule = "++++++++++++++++++++++++++++++\nnoOfMem : ";
    // The first match is the head's total, because the head is printed before any group's indented
    // "totMem  : " line.
    const size_t total = text.find("totMem  : ");
    const size_t plain = text.find(plainRule);
    if (total != std::string::npos && plain != std::string::npos) {
        // std::stoi reads the leading digits and stops at the newline that ends the field.
        use.bytes = std::stoi(text.substr(total + std::strlen("totMem  : ")));
        use.blocks = std::stoi(text.substr(plain + std::strlen(plainRule)));
    }
    return use;
}

} // namespace kvt::test
