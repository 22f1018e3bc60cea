// Pieces the directory walkers share; not exported.
#ifndef KVT_BASE_DIRECTORY_INTERNAL_H
#define KVT_BASE_DIRECTORY_INTERNAL_H

#include <cstring>

namespace kvt::base {

// "." and "..": entries every walk passes over.
inline bool IsDotEntry(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

} // namespace kvt::base

#endif
