// The error line of an exception that Guarded stopped.
#include "KVTBaseGuard.h"

#include <exception>
#include <new>

#include "KVTBaseErrLog.h"

namespace kvt::base {

void LogCaughtException(const char *name) noexcept
{
    constexpr int kError = KVT_BASE_ERR_LOG_LEVEL_ERROR;
    try {
        // Rethrows the exception being handled so the clauses below can sort it by type. bad_alloc
        // comes first because it derives from std::exception.
        throw;
    } catch (const std::bad_alloc &) {
        KVTBaseErrLogPrint(kError, "%s: out of memory", name);
    } catch (const std::exception &e) {
        KVTBaseErrLogPrint(kError, "%s: %s", name, e.what());
    } catch (...) {
        KVTBaseErrLogPrint(kError, "%s: unknown exception", name);
    }
}

} // namespace kvt::base
