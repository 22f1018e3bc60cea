/* The Base64 header is a C header: this file only has to compile as C11. */
#include "KVTBaseBase64.h"

size_t kvt_base64_header_compiles_as_c(void);

size_t kvt_base64_header_compiles_as_c(void)
{
    int rc = B64_RC_OK;
    return KVTBaseBase64Encode2("", 0, 0, 0, B64_LINE_NONE | B64_STOP_BLANK, 0, &rc);
}
