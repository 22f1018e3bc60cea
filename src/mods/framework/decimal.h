// Numbers read from database rows, agent results and other outside texts.
// They are read as strtol reads them (leading blanks, a sign, the digits up
// to the first other character; 0 when there are none), but a value beyond
// the range of int is held at its limit instead of wrapping.
#ifndef KVT_DECIMAL_H
#define KVT_DECIMAL_H

namespace kvt {

// The leading decimal number of text (NULL reads as 0), held within int.
int decimal_int(const char *text) noexcept;

// n + 1 without passing the largest int: a stored count at the limit stays
// there.
int count_up(int n) noexcept;

}  // namespace kvt

#endif
