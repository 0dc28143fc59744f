// Errors as values: what core operations return instead of throwing, and how the host
// layer learns which exception to raise.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kx {

struct Error {
  enum class Kind {
    Value,     // bad argument value: ValueError with this message
    Memory,    // allocation guard refused the request: MemoryError
    Internal,  // an invariant the code relies on did not hold
  };
  Kind kind = Kind::Internal;
  std::string message;

  static Error value(std::string m) { return {Kind::Value, std::move(m)}; }
  static Error memory(std::string m) { return {Kind::Memory, std::move(m)}; }
  static Error internal(std::string m) { return {Kind::Internal, std::move(m)}; }
};

// Discarding a Result drops its error unseen; the compiler warns.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit success
  Result(Error error) : v_(std::move(error)) {}  // NOLINT: implicit failure

  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace kx
