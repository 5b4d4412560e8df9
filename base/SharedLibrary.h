#pragma once

#include <dlfcn.h>

namespace marlune {

/// A shared library loaded when a feature first needs it, and kept for the rest of the
/// process: a program that never needs it starts without it.
class SharedLibrary
{
public:
    /// Loads the library of the file name `name`, its functions bound as they are first
    /// called; Loaded() tells whether it was there.
    explicit SharedLibrary(const char* name) : handle_(::dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {}
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    // Never closed: its functions may be called until the process ends.
    ~SharedLibrary() = default;

    /// Returns whether the library was loaded.
    bool Loaded() const { return handle_ != nullptr; }

    /// Returns its function `name` as a `Function`, which the caller names by the type of
    /// the function its header declares; nullptr when the library lacks it.
    template <typename Function> Function Find(const char* name) const
    {
        return handle_ == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(handle_, name));
    }

private:
    void* handle_;
};

} // namespace marlune
