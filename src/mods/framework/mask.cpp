#include "mask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "aaad.h"
#include "escape.h"

namespace kvt {
namespace {

void mask_all(std::string &out, std::string_view secret) {
  if (secret.empty()) return;
  for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + secret.size()))
    out.replace(at, secret.size(), secret.size(), '*');
}

// Each secret as it is and as the escape writes it into a statement.
std::vector<std::string> forms_of(std::initializer_list<const char *> extra) {
  std::vector<std::string> forms;
  auto add = [&forms](const char *secret) {
    if (!secret || !*secret) return;
    forms.emplace_back(secret);
    std::string form = escaped(secret);
    if (form != secret) forms.push_back(std::move(form));
  };
  add(KVTRadMlibMainConfig.password_seed);
  for (const char *secret : extra) add(secret);
  return forms;
}

// A database quotes at most so many characters of a statement; a quote
// cut inside a secret ends with the secret's first characters, then "..."
// or the closing quote. (A lone character before a quote is too common to
// be taken for a secret's beginning.)
void mask_cut_beginnings(std::string &out, std::string_view secret) {
  struct CutMark {
    std::string_view mark;
    size_t shortest;
  };
  for (CutMark cut : {CutMark{"...", 1}, CutMark{"'", 2}}) {
    for (size_t end = out.find(cut.mark); end != std::string::npos; end = out.find(cut.mark, end + 1)) {
      for (size_t k = std::min(secret.size() - 1, end); k >= cut.shortest; --k) {
        if (out.compare(end - k, k, secret.substr(0, k)) == 0) {
          out.replace(end - k, k, k, '*');
          break;
        }
      }
    }
  }
}

}  // namespace

std::string mask_secrets(std::string_view text, std::initializer_list<const char *> secrets) {
  std::string out(text);
  for (const char *secret : secrets) mask_all(out, secret ? secret : "");
  return out;
}

std::string mask_statement(std::string_view text, std::initializer_list<const char *> extra) {
  std::string out(text);
  for (const std::string &form : forms_of(extra)) mask_all(out, form);
  return out;
}

std::string mask_database_error(std::string_view text, std::initializer_list<const char *> extra) {
  std::string out(text);
  for (const std::string &form : forms_of(extra)) {
    mask_all(out, form);
    mask_cut_beginnings(out, form);
  }
  return out;
}

}  // namespace kvt
