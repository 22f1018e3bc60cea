// The stand-in stands for a C library: nothing thrown inside it (no memory
// for a text, say) may leave one of its C calls. Each such call answers its
// failure value instead, as the C library would.
#ifndef AAAD_C_API_H
#define AAAD_C_API_H

namespace aaad {

template <typename Result, typename Body>
Result c_call(Result failure, Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace aaad

#endif
