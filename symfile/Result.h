// A value or the one-line reason why there is none. The core reports every
// failure this way and never prints, shows or logs it; the caller decides.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qvx {

// How a reason names a file or a text: between single quotes.
inline std::string Quoted(std::string_view text) {
  std::string quoted;  // appended piece by piece: "'" + std::string&& trips GCC 12's -Wrestrict
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

struct Error {
  std::string reason;  // one line, naming the file or record it is about
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}    // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const std::string& reason() const { return std::get<1>(state_).reason; }

 private:
  std::variant<T, Error> state_;
};

// Success or a reason, for operations that give nothing back.
class [[nodiscard]] Status {
 public:
  Status() = default;
  // Taken by value and moved from, so that a temporary's text is not copied.
  // cppcheck-suppress passedByValue
  Status(Error error) : reason_(std::move(error.reason)), ok_(false) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
  bool ok_ = true;
};

}  // namespace qvx
