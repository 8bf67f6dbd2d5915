#pragma once

#include <string>

namespace config {

// A value that may only travel to its own peer. It cannot be streamed or converted to text by
// accident: the one way to the plain value is Reveal(), which marks each place that sends it.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}

  bool Empty() const { return value_.empty(); }
  const std::string& Reveal() const { return value_; }

  friend bool operator==(const Secret&, const Secret&) = default;

 private:
  std::string value_;
};

}  // namespace config
