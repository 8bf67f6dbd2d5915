/*
 * Starts libsodium; a repeated call returns 1, which is not an error.
 */
#include "trust/sodium_init.h"

#include <sodium.h>

#include <stdexcept>

namespace trust {

void EnsureSodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace trust
