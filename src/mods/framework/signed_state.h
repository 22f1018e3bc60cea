// The State of a challenge, bound to one login: the configured state
// message, then "|", the time it was made and a tag over the user name and
// that time under the module's State key. Only a State that verifies for
// the request's user and is younger than the OTP lifetime answers a
// challenge, so a State copied from elsewhere cannot skip the password step.
//
// The key is derived from the server's password seed, which every server of
// one AAA database shares: the answer to a challenge may reach another
// server of the site, or this one after a restart, and still verify.
#ifndef KVT_SIGNED_STATE_H
#define KVT_SIGNED_STATE_H

#include <ctime>
#include <string>

#include "otpsql_inst.h"

namespace kvt {

// Gives the instance its State key, derived from the password seed (never
// the seed itself), and its keyed HMAC. Without a seed the key is random, so
// States hold on this instance only. False when no key could be made.
bool state_key_init(OTPSQL_INST *inst, const char *password_seed);
// Forgets the key and frees the HMAC.
void state_key_free(OTPSQL_INST *inst);

// The State for a challenge to user made at now.
std::string state_make(const OTPSQL_INST *inst, const char *state_message, const char *user, time_t now);

// True when state was made by state_make for this user and message, no
// earlier than lifetime seconds before now and not after now.
bool state_verify(const OTPSQL_INST *inst, const char *state_message, const char *user, const char *state,
                  time_t now, long lifetime);

// What a check does with the verification one stage of a request leaves for
// the next on the same thread: kLeave (the first stage that checks) leaves
// a State that verified, kTake (the stage after it) takes it instead of
// making the tag again when it is the same State of the same user under
// the same key, whose tag this thread found right a moment before (the
// answer is the one the tag would give). Either forgets what was left
// before; the form and the age of the State are checked every time.
enum class StateMemory { kNone, kLeave, kTake };

// The request's State pair verifies (state_verify with the request's user).
bool request_state_verifies(const OTPSQL_INST *inst, REQUEST *request, const char *state_message, long lifetime,
                            StateMemory memory = StateMemory::kNone);

}  // namespace kvt

#endif
