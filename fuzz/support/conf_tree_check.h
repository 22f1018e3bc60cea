// What the configuration targets do with a tree the reader gave: check the
// promises of KVTBaseConfParse.h on every node, dump it, bind it (and its
// subsection "sub") to a settings table of every value kind, and release it.
#ifndef KVT_FUZZ_CONF_TREE_CHECK_H
#define KVT_FUZZ_CONF_TREE_CHECK_H

#include "KVTBaseConfParse.h"

namespace kvt::fuzz {

// Checks, binds and releases *tree (null afterwards); a null tree is nothing.
void check_bind_release(KVT_BASE_CONF_SECTION **tree);

}  // namespace kvt::fuzz

#endif
