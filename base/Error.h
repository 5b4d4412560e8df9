#pragma once

#include <cstddef>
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

} // namespace marlune
