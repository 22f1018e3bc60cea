// Test build of kvtaaamon: the restart mail's file lies where
// KVT_TEST_MAIL_FILE says, since the installed path is outside the test's
// directory. Everything else is the program as built.
#include <cstdlib>

#include "KVTBaseMiscInternal.h"

namespace {

const bool mail_file_moved = [] {
    if (const char *path = getenv("KVT_TEST_MAIL_FILE")) {
        kvt::base::SetMailFilePath(path);
    }
    return true;
}();

} // namespace
