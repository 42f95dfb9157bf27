#pragma once

#include <string_view>
#include <utility>
#include <variant>

namespace acq {

/// Why a request to the acquisition failed. Tools mostly only test for
/// failure; the reason is for logs, messages to developers and tests.
enum class Error {
    NotAttached,      ///< a data read outside attach ... detach
    NoSuchChannel,    ///< channel index outside 0 .. channel count - 1
    InvalidArgument,  ///< any other argument out of its range
    ServerClosed,     ///< the acquisition has gone away for good
    Failed,           ///< the acquisition could not serve the request
};

/// A short English description of an error, for logs.
constexpr std::string_view describe(Error error) {
    switch (error) {
        case Error::NotAttached:
            return "not attached to the acquisition";
        case Error::NoSuchChannel:
            return "no such channel";
        case Error::InvalidArgument:
            return "argument out of range";
        case Error::ServerClosed:
            return "the acquisition server has closed";
        case Error::Failed:
            return "the request failed";
    }
    return "unknown error";
}

/// A value or the reason there is none. Accessing the value of a failed
/// result is a programming error (std::get throws).
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, error) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    Error error() const { return std::get<1>(v_); }

    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

  private:
    std::variant<T, Error> v_;
};

/// Success or the reason of a failure, for requests that give nothing back.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : failed_(true), error_(error) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    Error error() const { return error_; }

  private:
    bool failed_ = false;
    Error error_ = Error::Failed;
};

using Status = Result<void>;

}  // namespace acq
