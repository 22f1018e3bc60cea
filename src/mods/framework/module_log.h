// Log lines of the modules: "<tag> (<prefix>_<function>): <message>".
//
// These are macros so that the message's format reaches the server's log
// call joined to the line's head: the server formats a line once, and only
// a line it writes; the modules never format one themselves. A debug line
// is not even asked for while the server's debug_flag is off, and its
// arguments are then not evaluated. The format must be a string literal.
#ifndef KVT_MODULE_LOG_H
#define KVT_MODULE_LOG_H

#include "aaad.h"
#include "module_identity.h"

// One line through the server's levelled log call.
#define log_line(level, function, fmt, ...)                                                        \
  do {                                                                                             \
    const int kvt_log_level_ = (level);                                                            \
    if ((kvt_log_level_ & ~L_CONS) != L_DBG || debug_flag)                                         \
      KVTRadMlibLogLevelLogPrint(kvt_log_level_, "%s (%s_%s): " fmt, ::kvt::kModule.tag,           \
                                 ::kvt::kModule.prefix, (function) __VA_OPT__(, ) __VA_ARGS__);    \
  } while (0)

// One debug line, only while the server's debug_flag is set.
#define debug_line(function, fmt, ...)                                                             \
  do {                                                                                             \
    if (debug_flag)                                                                                \
      KVTRadMlibLogDebugLogPrint("%s (%s_%s): " fmt, ::kvt::kModule.tag, ::kvt::kModule.prefix,    \
                                 (function) __VA_OPT__(, ) __VA_ARGS__);                           \
  } while (0)

// A line at level 1 (as_debug: through the debug call instead), only while
// debug_flag is set.
#define progress_line(as_debug, function, fmt, ...)                                                \
  do {                                                                                             \
    if (!debug_flag) break;                                                                        \
    if (as_debug)                                                                                  \
      KVTRadMlibLogDebugLogPrint("%s (%s_%s): " fmt, ::kvt::kModule.tag, ::kvt::kModule.prefix,    \
                                 (function) __VA_OPT__(, ) __VA_ARGS__);                           \
    else                                                                                           \
      KVTRadMlibLogLevelLogPrint(L_DBG, "%s (%s_%s): " fmt, ::kvt::kModule.tag,                    \
                                 ::kvt::kModule.prefix, (function) __VA_OPT__(, ) __VA_ARGS__);    \
  } while (0)

#endif
