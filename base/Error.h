#pragma once

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

namespace marlune {

/// A failure that ends a command; `what()` is the message the user sees, byte for byte.
class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;

    /// Makes the failure `message` that comes from line `line` (1-based) of an input.
    Error(const std::string& message, std::size_t line) : std::runtime_error(message), line_(line)
    {
    }

    /// Returns the 1-based line of the input the failure comes from, or 0 for none.
    std::size_t Line() const { return line_; }

private:
    std::size_t line_ = 0;
};

/// Returns `message` followed by ": " and the system's reason for the error number `error`
/// ("No space left on device"), or `message` alone when `error` is 0, no reason being known.
inline std::string WithReason(std::string message, int error)
{
    if (error != 0)
        message.append(": ").append(std::strerror(error));
    return message;
}

} // namespace marlune
