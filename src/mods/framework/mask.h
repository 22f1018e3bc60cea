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

// A statement with the server's password seed and the extra secrets masked,
// each as it is and as the module's escape writes it.
std::string mask_statement(std::string_view text, std::initializer_list<const char *> extra = {});

// A database's error text about a statement. It may quote the statement,
// cut short after a given length: the secrets are masked as in
// mask_statement, and so is the beginning of one that the quote cuts off.
std::string mask_database_error(std::string_view text, std::initializer_list<const char *> extra = {});

}  // namespace kvt

#endif
