// The cancellation context the operations pass along. An empty value: copies cost nothing and
// may be shared between threads.

#pragma once

namespace lcc::context {

// A cancellation context. Operations take one and pass it on; nothing here ever cancels
// one, and no operation consults it.
struct Context {};

inline Context Background() noexcept { return {}; }

}  // namespace lcc::context
