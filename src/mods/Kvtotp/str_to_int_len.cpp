/*
 * Reads the value of an unsigned decimal prefix of at most n characters, for callers with C
 * linkage.
 */
#include "otp_stage.h"

extern "C" __attribute__((visibility("default"))) int str_to_int_len(const char *text, int n) {
  int value = 0;
  // A null text or an n of 0 or less gives 0, and so does a text that starts with a non-digit;
  // ("1234", 2) gives 12.
  for (int i = 0; text && i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return value;
}
