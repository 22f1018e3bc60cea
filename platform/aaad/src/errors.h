// The last failure text of the stand-in's KVTRadSlib calls.
#ifndef AAAD_ERRORS_H
#define AAAD_ERRORS_H

#include <string>

namespace aaad {

void set_error(const std::string &text);

}  // namespace aaad

#endif
