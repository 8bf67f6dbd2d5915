#pragma once

#include <stdexcept>

namespace db {

// A failure of the Firebird client: library missing, connection refused, statement rejected.
class FirebirdError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace db
