// The stage methods of Kvtotp and the helpers they share.
#ifndef KVT_OTP_STAGE_H
#define KVT_OTP_STAGE_H

#include "aaad.h"

namespace kvt::otp {

// PRE_AUTH: the password step.
int pre_authenticate(void *instance, REQUEST *request);
// AUTH: the OTP step.
int authenticate(void *instance, REQUEST *request);

}  // namespace kvt::otp

// The value of the decimal digits at the start of text, reading at most n
// characters and stopping at the first non-digit; 0 when there is none.
extern "C" int str_to_int_len(const char *text, int n);

#endif
