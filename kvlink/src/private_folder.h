// Per-user folders of the chain in a shared place (/tmp, or whatever the
// runtime directory is): a folder of the user's name there is used only when
// it is the user's own, a folder and private (0700), looked at without
// following a link. One that another user made first (or that is a link or a
// file) is never used: the user's folder of the same name under
// ~/.lumbex-run is used instead, so another user can neither impersonate the
// chain nor block it. Header-only and POSIX only: the library, its companions,
// the device stand-in and the acquisition server all decide alike.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kv {

enum class FolderState { Private, Missing, Open, Foreign };

/// What stands at `dir`: the user's private folder, nothing, the user's
/// folder that others may enter, or anything else (another user's, a link,
/// a file).
inline FolderState folderState(const std::string& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        return errno == ENOENT ? FolderState::Missing : FolderState::Foreign;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        return FolderState::Foreign;
    }
    return (st.st_mode & 077) != 0 ? FolderState::Open : FolderState::Private;
}

/// The folder under the user's home where the chain's folders go when the
/// shared place is taken: "$HOME/.lumbex-run" (the home of the password
/// entry when HOME is not set).
inline std::string fallbackBase() {
    const char* h = std::getenv("HOME");
    std::string home = h != nullptr ? h : "";
    if (home.empty()) {
        passwd pw{};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return home.empty() ? std::string() : home + "/.lumbex-run";
}

/// The folder `name` in `base` as the chain uses it: `base`/`name` unless
/// something not the user's stands there, then `name` under fallbackBase().
/// Only looks; `moved` (when given) is set when the fallback is chosen.
inline std::string chosenFolder(const std::string& base, const std::string& name,
                                bool* moved = nullptr) {
    const std::string dir = base + "/" + name;
    const bool foreign = folderState(dir) == FolderState::Foreign;
    if (moved != nullptr) {
        *moved = foreign;
    }
    if (!foreign) {
        return dir;
    }
    const std::string fallback = fallbackBase();
    return fallback.empty() ? dir : fallback + "/" + name;
}

/// chosenFolder(), made (0700, and its parent) when `create` and missing;
/// empty when it is not the user's private folder (`error` says why). `note`
/// says where the folder went when the shared place was taken.
inline std::string privateFolder(const std::string& base, const std::string& name, bool create,
                                 std::string* note, std::string* error) {
    bool moved = false;
    const std::string dir = chosenFolder(base, name, &moved);
    if (create) {
        const auto slash = dir.rfind('/');
        if (moved && slash != std::string::npos && slash > 0) {
            ::mkdir(dir.substr(0, slash).c_str(), 0700);
        }
        ::mkdir(dir.c_str(), 0700);
    }
    const FolderState state = folderState(dir);
    if (state != FolderState::Private) {
        if (error != nullptr) {
            *error = state == FolderState::Missing
                         ? dir + ": No such file or directory"
                         : dir + " is not a private directory of this user";
        }
        errno = state == FolderState::Missing ? ENOENT : EPERM;
        return {};
    }
    if (moved && note != nullptr) {
        *note = base + "/" + name + " belongs to another user; using " + dir;
    }
    return dir;
}

}  // namespace kv
