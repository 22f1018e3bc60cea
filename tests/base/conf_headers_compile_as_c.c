/* The configuration, cipher, address and watch-dog headers are C headers:
 * this file only has to compile as C11. */
#include "KVTBaseAes.h"
#include "KVTBaseConfParse.h"
#include "KVTBaseIpAddr.h"
#include "KVTBaseWatchDog.h"

int kvt_base_conf_headers_compile_as_c(void);

int kvt_base_conf_headers_compile_as_c(void)
{
    KVT_BASE_CONF_PARSER row = {0, KVT_BASE_CONF_TYPE_STRING, 0, 0, 0};
    KVT_BASE_CONF_PAIR pair = {{0, 0, 0, KVT_BASE_CONF_ITEM_PAIR}, 0, 0, KVT_BASE_CONF_TOKEN_EQUALS};
    return row.type + pair.op + KVTBaseIpAddrLookUpDNS + KVTBaseWatchDogIsRun;
}
