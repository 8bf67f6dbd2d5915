#pragma once

namespace trust {

// Makes libsodium ready; safe to call any number of times. Throws std::runtime_error when the
// library cannot start (no usable random source).
void EnsureSodium();

}  // namespace trust
