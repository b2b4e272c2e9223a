#pragma once
// Operations that can fail return Result<T>: the value, or an Error carrying the text the
// user (or the log) is shown. No exceptions cross a thread or a module boundary.
#include <expected>
#include <string>
#include <utility>

namespace kestrom {

struct Error {
  std::string message;
  int code = 0;  // OS or protocol code where one exists, else 0

  Error() = default;
  explicit Error(std::string text, int error_code = 0) : message(std::move(text)), code(error_code) {}
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message, int code = 0) {
  return std::unexpected<Error>(Error{std::move(message), code});
}

}  // namespace kestrom
