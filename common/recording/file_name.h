#pragma once

#include <optional>
#include <string>
#include <string_view>

/// Data-file names as the recorders count them up.
namespace recording {

/// The directory part of a file-name box (up to and including the last "/")
/// and the file part after it.
struct SplitName {
    std::string directory;
    std::string file;
};
SplitName splitName(std::string_view box);

/// The name after `box` (a full path) by the counting rule: the file part
/// upper-cased without every ".LBX", its run of trailing digits counted up
/// keeping at least its width ("9" becomes "10", "999999" "1000000"), a "1"
/// appended where it has no digits, then ".lbx"; the directory is kept.
std::string countedUp(std::string_view box);

/// Whether the directory part of `box` is `dataDirectory`, compared upper-cased.
bool inDataDirectory(std::string_view box, std::string_view dataDirectory);

/// The name Close proposes after a file `box`: countedUp(box) for a file in
/// `dataDirectory`, nothing for a file elsewhere (its name is kept).
std::optional<std::string> nextFileName(std::string_view box, std::string_view dataDirectory);

}  // namespace recording
