// SQL escaping of values taken from requests and rows, and the module-wide
// set of characters that pass unescaped.
#ifndef KVT_ESCAPE_H
#define KVT_ESCAPE_H

#include <cstddef>
#include <string>

#include "otpsql_inst.h"

namespace kvt {

// Copies in to out (size outlen, always terminated when outlen > 0): safe
// printable bytes as they are, control bytes and other printable bytes as
// "=XX", bytes from 0x80 as they are; stops before a byte that does not fit.
// Answers the characters written.
size_t escape_with(char *out, size_t outlen, const char *in, const char *safe) noexcept;

// escape_with under the module-wide safe set.
size_t escape(char *out, size_t outlen, const char *in) noexcept;

// escape() of the whole value into a string; a null value gives "".
std::string escaped(const char *value);

// escape_with under a set that keeps a value to one path component: no
// "/" and no "." pass, so an expanded value cannot move a file elsewhere.
size_t escape_path_component(char *out, size_t outlen, const char *in) noexcept;

// The instance's safe characters become the module-wide set.
void safe_set_adopt(const OTPSQL_INST *inst);
// Forgets the instance; when its set was in force, the set of the last
// instance still loaded takes over, or the default set when none is.
void safe_set_forget(const OTPSQL_INST *inst);
// The set in force now.
const char *safe_set_current() noexcept;

}  // namespace kvt

#endif
