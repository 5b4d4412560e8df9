#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlune::fuzz {

/// Returns the path of `name` in this process's own scratch folder, which is made on first
/// use and removed with everything in it when the process exits.
std::string ScratchFile(std::string_view name);

/// Writes `bytes` to a new file at `path`, replacing any file there; aborts when it cannot.
void WriteBytes(const std::string& path, std::string_view bytes);

/// Returns the bytes a fuzz target was handed, as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

/// Stops the run as a crash that libFuzzer records, for a property that did not hold.
[[noreturn]] void Fail(const char* what);

} // namespace marlune::fuzz
