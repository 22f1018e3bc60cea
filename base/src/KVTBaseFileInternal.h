// Writing the files the base library creates itself (log files, the mail
// file); not exported.
#ifndef KVT_BASE_FILE_INTERNAL_H
#define KVT_BASE_FILE_INTERNAL_H

#include <cstddef>

namespace kvt::base {

// Opens path with the open(2) flags (O_CREAT among them). A new file gets
// mode 0644 whatever the umask, so it is never world-writable. Returns the
// descriptor, or -1 with errno set.
int OpenCreated(const char *path, int flags);

// Writes all len bytes, resuming after partial writes and signals. False on
// a write error.
bool WriteAll(int fd, const char *data, std::size_t len);

} // namespace kvt::base

#endif
