// Pieces of the service helpers that tests reach directly; not exported.
#ifndef KVT_BASE_MISC_INTERNAL_H
#define KVT_BASE_MISC_INTERNAL_H

#include <cstdint>

namespace kvt::base {

// Used percentage from statfs figures, rounded half up; -1 for no blocks.
int UsagePercent(std::uint64_t blocks, std::uint64_t freeBlocks, std::uint64_t availableBlocks);

// The file that KVTBaseMiscSendEmail writes and names on the command line.
const char *MailFilePath();
// Points the mail file elsewhere (tests); null restores the installed path.
void SetMailFilePath(const char *path);

} // namespace kvt::base

#endif
