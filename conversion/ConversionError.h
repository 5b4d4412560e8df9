#pragma once

#include <stdexcept>

namespace marlune {

/// A failure that ends a command; `what()` is the message the user sees, byte for byte.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace marlune
