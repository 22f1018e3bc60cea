// Marks the calls a stand-in library exports; everything else is hidden.
#pragma once

#define KVT_OTP_EXPORT extern "C" __attribute__((visibility("default")))
