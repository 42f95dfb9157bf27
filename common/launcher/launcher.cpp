/*
 * Splits command lines into argument lists and picks the program that opens a file for editing.
 * The final list goes to a Launcher, so the path always travels as one separate argument.
 */
#include "common/launcher/launcher.h"

namespace launch {

// Each space closes an element, so "a  b " gives "a", "", "b" and "".
std::vector<std::string> splitAtSpaces(std::string_view line) {
    std::vector<std::string> parts;
    if (line.empty()) {
        return parts;
    }
    std::size_t begin = 0;
    while (true) {
        const std::size_t space = line.find(' ', begin);
        if (space == std::string_view::npos) {
            parts.emplace_back(line.substr(begin));
            return parts;
        }
        parts.emplace_back(line.substr(begin, space - begin));
        begin = space + 1;
    }
}

// Leading, trailing and repeated blanks or tabs give no empty words: " vi  -f\t" gives "vi" and
// "-f".
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > begin) {
            words.emplace_back(line.substr(begin, i - begin));
        }
    }
    return words;
}

Outcome openForEditing(Launcher& launcher, const Environment& environment,
                       const std::string& path) {
    std::vector<std::string> argv;
    if (launcher.find("xdg-open")) {
        argv = {"xdg-open"};
    } else {
        for (const std::string_view name : {"VISUAL", "EDITOR"}) {
            // A missing Environment function counts as both variables unset. A value of only
            // blanks splits into nothing, so $EDITOR is tried next.
            if (auto value = environment ? environment(name) : std::nullopt) {
                argv = splitWords(*value);
                if (!argv.empty()) {
                    break;
                }
            }
        }
    }
    if (argv.empty()) {
        return Outcome::failed(
            "No program to open files with: install xdg-open or set VISUAL or EDITOR");
    }
    argv.push_back(path);
    return launcher.start(argv);
}

}  // namespace launch
