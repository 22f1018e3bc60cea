// Numbers read from the configuration and the users file.
#ifndef AAAD_NUMBERS_H
#define AAAD_NUMBERS_H

namespace aaad {

// Integer values: decimal with an optional sign, or 0x hexadecimal; the
// whole text must be a number that fits an int. False, out unchanged, for
// anything else.
bool parse_int(const char *text, int &out);

}  // namespace aaad

#endif
