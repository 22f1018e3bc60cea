// The SQL trace file: each statement of the SQL expansion, appended under a
// file lock when tracing is on.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "escape.h"
#include "mask.h"
#include "module_log.h"
#include "sql_pool.h"

namespace kvt {
namespace {

// Escapes expanded values so that none of them can add a directory or a
// ".." to the trace file's path.
size_t escape_for_path(char *out, size_t outlen, const char *in) { return escape_path_component(out, outlen, in); }

bool write_all(int fd, const std::string &text) {
  const char *p = text.data();
  size_t left = text.size();
  while (left) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void pool_query_log(REQUEST *request, OTPSQL_INST *inst, const char *statement) {
  if (!sqltrace(inst)) return;
  char name[8192];
  if (radius_xlat(name, sizeof name, tracefile(inst), request, escape_for_path) == 0) {
    log_line(L_ERR, "query_log", "xlat failed");
    return;
  }
  int fd = open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    log_line(L_ERR, "query_log", "couldn't open file %s", name);
    return;
  }
  KVTRadSlibMiscLockFd(fd, 4096);
  if (!write_all(fd, mask_statement(statement ? statement : "") + ";\n"))
    log_line(L_ERR, "query_log", "couldn't write file %s", name);
  close(fd);
}

}  // namespace kvt
