// The barrier at the edge of the base library and the database layer: a
// function that a program or C code enters and whose work can throw runs that
// work through Guarded, so that no C++ exception (std::bad_alloc,
// std::length_error, std::system_error, ...) leaves it. Not exported.
//
// The error log's own functions must not use it: it reports through them.
#ifndef KVT_BASE_GUARD_H
#define KVT_BASE_GUARD_H

#include <type_traits>

namespace kvt::base {

// Logs the exception being handled at error level as "<name>: out of memory"
// for std::bad_alloc, "<name>: <what()>" for another std::exception and
// "<name>: unknown exception" for anything else. Only inside a catch block.
void LogCaughtException(const char *name) noexcept;

// Answers body(); when body throws, logs the exception under name (the
// entered function's, __func__), runs undo() to take back what body left half
// done, so that this failure leaves what the function's contract says any
// failure leaves, and answers failure, taken as body's result type. undo must
// not throw.
template <typename Body, typename Undo, typename Result = std::invoke_result_t<Body &>>
Result Guarded(const char *name, std::type_identity_t<Result> failure, Body &&body, Undo &&undo) noexcept
{
    static_assert(std::is_nothrow_invocable_v<Undo &>, "undo runs where nothing may be thrown");
    try {
        return body();
    } catch (...) {
        LogCaughtException(name);
        undo();
        return failure;
    }
}

// The same with nothing to undo: what body changed before the exception stays.
template <typename Body, typename Result = std::invoke_result_t<Body &>>
Result Guarded(const char *name, std::type_identity_t<Result> failure, Body &&body) noexcept
{
    return Guarded(name, failure, body, []() noexcept {});
}

} // namespace kvt::base

#endif
