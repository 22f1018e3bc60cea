/* The public headers are C headers: this file only has to compile as C11. */
#include "KVTBaseBit.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseDirectory.h"
#include "KVTBaseErrLog.h"
#include "KVTBaseExport.h"
#include "KVTBaseFile.h"
#include "KVTBaseMemory.h"
#include "KVTBaseMisc.h"
#include "KVTBaseString.h"
#include "KVTBaseTime.h"

int kvt_base_headers_compile_as_c(void);

int kvt_base_headers_compile_as_c(void)
{
    KVT_BASE_MEMORY_NODE node = {0, 0, 0, 0};
    KVTBaseErrLogDest dest = KVT_BASE_ERR_LOG_DEST_NULL;
    return (int)node.size + (int)dest;
}
