// Writing a configuration tree to the debug log, secrets masked.
#include "KVTBaseConfInternal.h"
#include "KVTBaseErrLog.h"

namespace {

using kvt::base::conf::kLineSize;
using kvt::base::conf::Shown;

// Indents deeper than this many tabs are written with this many.
constexpr char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t";
// 11, the tabs in kTabs without the terminator.
constexpr int kMaxIndent = sizeof kTabs - 1;

void KVTBaseConfDumpConfigSection(const KVT_BASE_CONF_ITEM *item, int indent)
{
    // "%.*s" prints the first tabs characters of kTabs, so depth 3 prints three tabs and depth 20
    // prints eleven.
    const int tabs = indent < kMaxIndent ? indent : kMaxIndent;
    for (; item != nullptr; item = item->next) {
        if (item->kind == KVT_BASE_CONF_ITEM_PAIR) {
            // Items of the pair kind are read as pair records; any other kind is read as a
            // section.
            const auto *pair = reinterpret_cast<const KVT_BASE_CONF_PAIR *>(item);
            char masked[kLineSize];
            KVTBaseErrLogDebug("%.*s%s = %s", tabs, kTabs, pair->attr,
                               Shown(pair->attr, pair->value, masked, sizeof masked));
            continue;
        }
        const auto *cs = reinterpret_cast<const KVT_BASE_CONF_SECTION *>(item);
        // A section opens as "name1 name2 {", or "name1 {" when name2 is null.
        KVTBaseErrLogDebug("%.*s%s %s%s{", tabs, kTabs, cs->name1, cs->name2 != nullptr ? cs->name2 : "",
                           cs->name2 != nullptr ? " " : "");
        // Recursion follows the nesting, one tab deeper per level.
        KVTBaseConfDumpConfigSection(cs->children, indent + 1);
        KVTBaseErrLogDebug("%.*s}", tabs, kTabs);
    }
}

} // namespace

// The top section's own name is not printed, only its children at depth 0; the result is always 0.
int KVTBaseConfDumpConfig(const KVT_BASE_CONF_SECTION *cs) noexcept
{
    if (cs != nullptr) {
        KVTBaseConfDumpConfigSection(cs->children, 0);
    }
    return 0;
}
