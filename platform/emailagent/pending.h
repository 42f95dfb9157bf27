#pragma once

#include <filesystem>
#include <string>
#include <string_view>

/// What a tool needs to know of the e-mail agent's spool without the agent:
/// where it is and whether messages wait in it.
namespace emailagent {

/// The spool folder in the data directory, beside the mailbox.
inline constexpr std::string_view kSpoolFolder = "LumbexEmail.spool";

/// Whether messages wait in the spool of `dataDirectory` ("<n>.wait" and
/// "<n>.mail" files), e.g. left by a restart of the machine.
inline bool spoolPending(const std::filesystem::path& dataDirectory) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dataDirectory / kSpoolFolder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.ends_with(".wait") || name.ends_with(".mail")) {
            return true;
        }
    }
    return false;
}

}  // namespace emailagent
