// The edge between the server (C) and the framework (C++): no exception may
// cross it. Every function the server or a C caller enters runs its body
// through at_c_boundary, which answers the function's failure value with an
// error line when the body throws (std::bad_alloc included).
#ifndef KVT_C_BOUNDARY_H
#define KVT_C_BOUNDARY_H

#include <exception>
#include <new>
#include <utility>

namespace kvt {

// Logs "<tag> (<prefix>_<function>): <what>" without taking memory.
void boundary_line(const char *function, const char *what) noexcept;

template <typename Result, typename Body>
Result at_c_boundary(const char *function, Result failure, Body &&body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc &) {
    boundary_line(function, "out of memory");
  } catch (const std::exception &e) {
    boundary_line(function, e.what());
  } catch (...) {
    boundary_line(function, "unexpected failure");
  }
  return failure;
}

// The same for calls that answer nothing.
template <typename Body>
void at_c_boundary(const char *function, Body &&body) noexcept {
  at_c_boundary(function, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace kvt

#endif
