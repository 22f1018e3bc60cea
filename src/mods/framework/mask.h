// Masking of secrets in the texts the modules log or trace.
#ifndef KVT_MASK_H
#define KVT_MASK_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace kvt {

// The text with every occurrence of each non-empty secret replaced by as
// many asterisks as it has characters.
std::string mask_secrets(std::string_view text, std::initializer_list<const char *> secrets);

// The text with the server's password seed masked, plus any extra secrets.
std::string mask_statement(std::string_view text, std::initializer_list<const char *> extra = {});

}  // namespace kvt

#endif
