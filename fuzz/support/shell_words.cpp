/*
 * Walks the line once, keeping the current word and whether one has started. A quote or a
 * backslash starts a word, so "''" gives one empty word.
 */
#include "shell_words.h"

#include <cstring>

namespace kvt::fuzz {

ShellWords split_shell_words(std::string_view line) {
  ShellWords out;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_word) out.words.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '\'') {
      size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) {
        // An open quote takes the rest of the line into the word.
        out.safe = false;
        close = line.size();
      }
      word.append(line.substr(i + 1, close - i - 1));
      in_word = true;
      i = close;
    } else if (c == '\\') {
      // A backslash at the end of the line, or before a newline, keeps nothing and makes the line
      // unsafe.
      if (i + 1 < line.size() && line[i + 1] != '\n') word += line[++i];
      else out.safe = false;
      in_word = true;
    } else {
      if (c == '\0' || strchr("$`;|&<>(){}\"*?[]~#!\n", c)) out.safe = false;
      word += c;
      in_word = true;
    }
  }
  if (in_word) out.words.push_back(word);
  return out;
}

}  // namespace kvt::fuzz
