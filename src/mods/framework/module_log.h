// Log lines of the modules: "<tag> (<prefix>_<function>): <message>".
#ifndef KVT_MODULE_LOG_H
#define KVT_MODULE_LOG_H

namespace kvt {

// Writes one line through the server's levelled log call.
void log_line(int level, const char *function, const char *fmt, ...) noexcept __attribute__((format(printf, 3, 4)));
// Writes one debug line, only while the server's debug_flag is set; nothing
// is formatted otherwise.
void debug_line(const char *function, const char *fmt, ...) noexcept __attribute__((format(printf, 2, 3)));

// A line at level 1, or a debug line when as_debug is set.
void progress_line(bool as_debug, const char *function, const char *fmt, ...) noexcept __attribute__((format(printf, 3, 4)));

}  // namespace kvt

#endif
