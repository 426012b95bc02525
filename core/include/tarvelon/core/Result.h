// "A value or a message": what every check and reader of the program gives
// back. A check that passes holds its value; one that fails holds the message
// to show (the window's message box, the batch tool's stderr), and no value.
//
//   Result<FieldGrid> grid = ReadFieldGrid(...);
//   if (!grid.ok()) { show(grid.message()); return; }
//   use(*grid);
//
// A function returns `Failure{"..."}` to fail. Code that reads a nested file
// may instead throw a Failure deep inside and turn it into a Result once, at
// its top (`Catching`).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tarvelon {

struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}                      // NOLINT: a value converts
    Result(Failure failure) : message_(std::move(failure.message)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    T&& operator*() && { return std::move(*value_); }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    // The value when ok(), otherwise nothing.
    const std::optional<T>& value() const { return value_; }

    // The message; empty when ok().
    const std::string& message() const { return message_; }

  private:
    std::optional<T> value_;
    std::string message_;
};

// read() may throw a Failure; its message becomes the result's.
template <class Read>
auto Catching(const Read& read) -> Result<decltype(read())> {
    try {
        return read();
    } catch (Failure& failure) {
        return failure;
    }
}

}  // namespace tarvelon
