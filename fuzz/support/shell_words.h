// Splitting a command line as a POSIX shell splits it, for checking what a
// module hands to the shell: blanks separate words, single quotes keep every
// byte up to the next quote, a backslash outside quotes keeps the next byte.
// A byte outside quotes that the shell would act on ($ ` ; | & < > ( ) { } "
// * ? [ ] ~ # ! or a newline), or a quote left open, makes the line unsafe.
#ifndef KVT_FUZZ_SHELL_WORDS_H
#define KVT_FUZZ_SHELL_WORDS_H

#include <string>
#include <string_view>
#include <vector>

namespace kvt::fuzz {

struct ShellWords {
  std::vector<std::string> words;
  bool safe = true;
};

ShellWords split_shell_words(std::string_view line);

}  // namespace kvt::fuzz

#endif
