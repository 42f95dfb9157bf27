/*
 * Splits a file-name box at its last slash, compares its directory with the data directory
 * ignoring ASCII case, and builds the next counted-up name. nextFileName runs countedUp only when
 * inDataDirectory holds. All three use fileStart, so a box without any slash has an empty
 * directory part.
 */
#include "common/recording/file_name.h"

namespace recording {

namespace {

// Only ASCII a to z change, so comparisons ignore case for ASCII letters only; every other byte
// passes through unchanged.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return out;
}

// Index just after the last '/', or 0 when there is none, so the whole box is then the file part.
std::size_t fileStart(std::string_view box) {
    const std::size_t slash = box.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Adds one to a run of decimal digits, keeping at least its width.
std::string countUp(std::string digits) {
    // Carries from the right: "129" gives "130". When every digit was 9 they have all become 0 and
    // a leading 1 widens the run, so "99" gives "100".
    int i = static_cast<int>(digits.size()) - 1;
    for (; i >= 0; --i) {
        char& d = digits[static_cast<std::size_t>(i)];
        if (d != '9') {
            ++d;
            return digits;
        }
        d = '0';
    }
    return "1" + digits;
}

}  // namespace

SplitName splitName(std::string_view box) {
    const std::size_t split = fileStart(box);
    return {std::string(box.substr(0, split)), std::string(box.substr(split))};
}

std::string countedUp(std::string_view box) {
    const std::size_t split = fileStart(box);
    std::string name = upper(box.substr(split));
    // Removes every ".LBX", not only a trailing one: "A.LBXB.LBX" becomes "AB" before counting.
    for (std::size_t at = name.find(".LBX"); at != std::string::npos; at = name.find(".LBX")) {
        name.erase(at, 4);
    }
    // Walks back over the trailing digits. For "RUN007" the walk stops at 3, so the run is "007",
    // the stem is "RUN" and the result is the unchanged directory followed by "RUN008.lbx".
    std::size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
        --digits;
    }
    std::string run = name.substr(digits);
    name.resize(digits);
    std::string next(box.substr(0, split));
    next += name;
    // With no digits, counting "0" gives "1", so "LOG" becomes "LOG1.lbx".
    next += countUp(run.empty() ? std::string("0") : run);
    next += ".lbx";
    return next;
}

bool inDataDirectory(std::string_view box, std::string_view dataDirectory) {
    return upper(box.substr(0, fileStart(box))) == upper(dataDirectory);
}

std::optional<std::string> nextFileName(std::string_view box, std::string_view dataDirectory) {
    if (!inDataDirectory(box, dataDirectory)) {
        return std::nullopt;
    }
    return countedUp(box);
}

}  // namespace recording
