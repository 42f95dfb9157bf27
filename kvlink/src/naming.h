// Names the library derives from its own file name and the environment: the
// instance tag, completed object and companion names, the runtime directory
// and the shared-memory names. Pure functions, shared with the tests so that
// they can look at the shared block without loading the library.
#pragma once

#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kvlink/src/private_folder.h"

namespace kv {

/// Decimal text of a number, independent of the locale.
inline std::string decimal(std::uint64_t value) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

/// The instance tag: the characters at positions 3 to 5 (counting from 1) of
/// the library's file name; a shorter name is padded with '0'.
inline std::string tagOf(std::string_view fileName) {
    std::string tag = "000";
    for (std::size_t i = 0; i < 3 && 2 + i < fileName.size(); ++i) {
        tag[i] = fileName[2 + i];
    }
    return tag;
}

/// An object-name template ("KVDevSem1000") with its last three characters
/// replaced by the tag.
inline std::string completeObjectName(std::string_view templ, std::string_view tag) {
    std::string name(templ);
    if (name.size() >= 3 && tag.size() == 3) {
        name.replace(name.size() - 3, 3, tag);
    }
    return name;
}

/// A companion program template ("KVSCN500.EXE ") with its characters 6 to 8
/// (counting from 1) replaced by the tag.
inline std::string companionName(std::string_view templ, std::string_view tag) {
    std::string name(templ);
    if (name.size() >= 8 && tag.size() == 3) {
        name.replace(5, 3, tag);
    }
    return name;
}

/// The argument string of a launch split at single spaces; empty pieces (from
/// repeated, leading or trailing spaces) are dropped. No quoting: nothing is
/// ever handed to a shell.
inline std::vector<std::string> splitArguments(std::string_view args) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= args.size()) {
        std::size_t end = args.find(' ', start);
        if (end == std::string_view::npos) {
            end = args.size();
        }
        if (end > start) {
            out.emplace_back(args.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

/// Where the simulated devices and the library's lock files live:
/// $LUMBEX_RUNTIME_DIR, else $XDG_RUNTIME_DIR, else /tmp.
inline std::string runtimeBase() {
    for (const char* var : {"LUMBEX_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* v = std::getenv(var);
        if (v != nullptr && *v != '\0') {
            return v;
        }
    }
    return "/tmp";
}

/// The library's own directory below the runtime directory, private to the
/// user (under ~/.lumbex-run when another user took its place, see
/// private_folder.h).
inline std::string runtimeDirectory(const std::string& base) {
    return chosenFolder(base, "kvlink-" + decimal(geteuid()));
}

/// Prefix of every shared-memory name: the user and the identity of the
/// runtime directory, so that separate runtime directories never share
/// objects.
inline std::string objectPrefix(std::uint64_t runtimeDev, std::uint64_t runtimeIno) {
    return "/kvlink-" + decimal(geteuid()) + "-" + decimal(runtimeDev) + "-" + decimal(runtimeIno);
}

/// Shared-memory name of the shared block of the library file (dev, ino).
inline std::string sharedBlockName(const std::string& prefix, std::uint64_t dev,
                                   std::uint64_t ino) {
    return prefix + "-f" + decimal(dev) + "-" + decimal(ino);
}

/// Shared-memory name of the named object `name` of instance tag `tag`.
inline std::string tagObjectName(const std::string& prefix, std::string_view tag,
                                 std::string_view name) {
    return prefix + "-t" + std::string(tag) + "-" + std::string(name);
}

}  // namespace kv
