// Opening the files the base library creates itself (log files, the mail
// file); not exported.
#ifndef KVT_BASE_FILE_INTERNAL_H
#define KVT_BASE_FILE_INTERNAL_H

#include <cstdio>

namespace kvt::base {

// Opens path with the open(2) flags (O_CREAT among them) as a stream of
// fopen mode fmode. A new file gets mode 0644 whatever the umask, so it is
// never world-writable. Null with errno set when it cannot be opened.
FILE *OpenCreatedStream(const char *path, int flags, const char *fmode);

} // namespace kvt::base

#endif
