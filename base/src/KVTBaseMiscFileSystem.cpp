// The used share of a file system, as df shows it.
#include <sys/vfs.h>

#include "KVTBaseErrLog.h"
#include "KVTBaseMisc.h"
#include "KVTBaseMiscInternal.h"

namespace kvt::base {

int UsagePercent(std::uint64_t blocks, std::uint64_t freeBlocks, std::uint64_t availableBlocks)
{
    if (blocks == 0) {
        return -1;
    }
    // Blocks reserved for root count as neither used nor available.
    const std::uint64_t used = blocks - freeBlocks;
    const std::uint64_t total = used + availableBlocks;
    if (total == 0) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(used) * 100.0 / static_cast<double>(total) + 0.5);
}

} // namespace kvt::base

int KVTBaseMiscUsageForFileSystem(const char *path) noexcept
{
    struct statfs st {};
    if (path == nullptr || statfs(path, &st) != 0) {
        KVTBaseErrLogPrint(KVT_BASE_ERR_LOG_LEVEL_ERROR | KVT_BASE_ERR_LOG_MARK, "Failed statfs : %s",
                           path != nullptr ? path : "");
        return -1;
    }
    return kvt::base::UsagePercent(st.f_blocks, st.f_bfree, st.f_bavail);
}
