#include "registry/RegIniFile.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Files.h"
#include "base/IntegerText.h"
#include "registry/RegistryFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace marlune {

namespace {

constexpr std::string_view kRootKey = "HKEY_CURRENT_USER";

enum class FileState
{
    Missing,
    Unreadable,
    Damaged,
    Parsed,
};

struct LoadedFile
{
    FileState state = FileState::Missing;
    RegistryDocument document;
};

LoadedFile LoadFile(const std::filesystem::path& fileName)
{
    LoadedFile loaded;
    const FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        loaded.state =
            (errno == ENOENT || errno == ENOTDIR) ? FileState::Missing : FileState::Unreadable;
        return loaded;
    }
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ::ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            loaded.state = FileState::Unreadable;
            return loaded;
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    if (auto document = ParseRegistryText(bytes)) {
        loaded.state = FileState::Parsed;
        loaded.document = std::move(*document);
    } else {
        loaded.state = FileState::Damaged;
    }
    return loaded;
}

const RegistryValue* FindValue(const LoadedFile& loaded, std::string_view path,
                               std::string_view name)
{
    if (loaded.state != FileState::Parsed)
        return nullptr;
    const RegistryKey* key = FindRegistryKey(loaded.document, path);
    return key == nullptr ? nullptr : FindRegistryValue(*key, name);
}

std::string TextOf(const RegistryValue& value, std::string_view name)
{
    if (value.data.empty())
        return {};
    if (value.type != kRegSz && value.type != kRegExpandSz)
        throw Error("Invalid data type for '" + std::string(name) + "'");
    return DataText(value.data);
}

bool FitsOnOneLine(std::string_view name)
{
    return name.find_first_of("\r\n") == std::string_view::npos;
}

// Folders made for the settings are the user's own, as the XDG base-directory rules ask.
bool CreateFolders(const std::filesystem::path& folder)
{
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    if (errno != ENOENT)
        return false;
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !CreateFolders(parent))
        return false;
    if (::mkdir(folder.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Two copies of the program that end at the same moment each read, change and replace the
// file; holding the folder locked meanwhile keeps one from dropping the other's value.
class FolderLock
{
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        while (fd_.Get() >= 0 && ::flock(fd_.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    FileDescriptor fd_;
};

// The new file is complete on disk before its name changes, so a crash or a full disk leaves
// either the old file or the new one, never a part. Settings are the user's alone, whatever
// mode the old file had.
bool ReplaceFile(const std::string& fileName, std::string_view bytes, bool keepOldAsBackup)
{
    AtomicFile file(fileName, {.mode = 0600, .alwaysSync = true});
    if (!file.Opened() || !file.Write(bytes))
        return false;
    const std::string backup = fileName + ".bak";
    if (keepOldAsBackup && ::rename(fileName.c_str(), backup.c_str()) != 0)
        return false;
    if (file.Commit() != AtomicFile::Result::Placed) {
        if (keepOldAsBackup)
            ::rename(backup.c_str(), fileName.c_str());
        return false;
    }
    return true;
}

std::string HomeOfUser()
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

} // namespace

std::filesystem::path RegistryPathFor(const char* configHome, const char* home)
{
    // An unset, empty or relative XDG_CONFIG_HOME is to be ignored, by the XDG rules.
    if (IsAbsolute(configHome))
        return std::filesystem::path(configHome) / "marlune" / "registry.reg";
    if (IsAbsolute(home))
        return std::filesystem::path(home) / ".config" / "marlune" / "registry.reg";
    return {};
}

std::filesystem::path UserRegistryPath()
{
    const char* home = std::getenv("HOME");
    std::string userHome;
    if (!IsAbsolute(home)) {
        userHome = HomeOfUser();
        home = userHome.c_str();
    }
    return RegistryPathFor(std::getenv("XDG_CONFIG_HOME"), home);
}

TRegIniFile::TRegIniFile(std::string_view keyPath) : TRegIniFile(keyPath, UserRegistryPath())
{
}

// HKEY_CURRENT_USER\Software always exists in the registry file, written or not, so opening
// it touches nothing; a user without a home has no file, reads the defaults and cannot write.
TRegIniFile::TRegIniFile(std::string_view keyPath, std::filesystem::path fileName)
    : keyPath_(kRootKey), fileName_(std::move(fileName))
{
    if (!keyPath.empty())
        keyPath_.append("\\").append(keyPath);
}

std::string TRegIniFile::SectionPath(std::string_view section) const
{
    return section.empty() ? keyPath_ : keyPath_ + "\\" + std::string(section);
}

std::string TRegIniFile::ReadString(std::string_view section, std::string_view name,
                                    std::string_view defaultText) const
{
    const LoadedFile loaded = LoadFile(fileName_);
    const RegistryValue* value = FindValue(loaded, SectionPath(section), name);
    return value == nullptr ? std::string(defaultText) : TextOf(*value, name);
}

bool TRegIniFile::ReadBool(std::string_view section, std::string_view name, bool defaultFlag) const
{
    const LoadedFile loaded = LoadFile(fileName_);
    const RegistryValue* value = FindValue(loaded, SectionPath(section), name);
    if (value == nullptr)
        return defaultFlag;
    const auto number = ParseIntegerText(TextOf(*value, name));
    return number.has_value() && *number != 0;
}

void TRegIniFile::WriteString(std::string_view section, std::string_view name,
                              std::string_view text)
{
    const std::string path = SectionPath(section);
    // A registry file kept among the user's dotfiles is often a link; the file it names is
    // replaced, and the link stays.
    const std::string target = ResolveLinks(fileName_.string());
    const std::filesystem::path folder = FolderOf(target);
    const bool folderReady = !target.empty() && CreateFolders(folder);
    const FolderLock lock(folderReady ? folder : std::filesystem::path());
    LoadedFile loaded = folderReady ? LoadFile(target) : LoadedFile{};
    const bool keyExists =
        loaded.state == FileState::Parsed && HasRegistryKey(loaded.document, path);
    const auto createFailure = [&] {
        return Error("Failed to create key " + std::string(section));
    };
    const auto setFailure = [&] {
        return Error("Failed to set data for '" + std::string(name) + "'");
    };
    // A file that cannot be read may hold keys of others; it is left alone.
    if (!folderReady || loaded.state == FileState::Unreadable || !FitsOnOneLine(section))
        throw createFailure();
    if (!FitsOnOneLine(name))
        throw setFailure();

    // A file that does not parse starts afresh, and the old one stays beside it.
    RegistryDocument document;
    if (loaded.state == FileState::Parsed)
        document = std::move(loaded.document);
    SetRegistryValue(document, path, RegistryValue{std::string(name), kRegSz, StringData(text)});
    if (!ReplaceFile(target, RegistryText(document), loaded.state == FileState::Damaged))
        throw keyExists ? setFailure() : createFailure();
}

void TRegIniFile::WriteBool(std::string_view section, std::string_view name, bool flag)
{
    WriteString(section, name, flag ? "1" : "0");
}

} // namespace marlune
