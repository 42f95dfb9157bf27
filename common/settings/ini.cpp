/*
 * Parses and edits INI text held in memory with one forward line scanner: Lines yields each line's
 * offsets and classifies it as a section header, a key=value entry or other. find() and
 * withValue() both walk those lines. They enter the first section whose name matches without
 * regard to case and stop at the next header, so a repeated section is never read or changed.
 * withValue() splices by byte offsets, so untouched text is copied byte for byte.
 */
#include "common/settings/ini.h"

#include <cstddef>

namespace settings::ini {
namespace {

bool isBlank(char c) {
    // Newline is not blank here: lines are split on it first, and trim then drops a stray '\r'
    // inside or around a name.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

enum class Kind { Other, Section, Entry };

// One line of the text: [begin, end) is its content without the line end,
// next is where the following line starts.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
    Kind kind = Kind::Other;
    std::string_view name;   // section name or key, trimmed
    // An offset into the whole text, not into the line, so callers slice from text directly at
    // equals + 1.
    std::size_t equals = 0;  // offset of the "=" of an entry
};

class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}

    // Returns false once pos_ reaches the end, so a trailing '\n' yields no empty last line; for
    // "a\nb" the lines are [0,1) and [2,3).
    bool next(Line& line) {
        if (pos_ >= text_.size()) {
            return false;
        }
        line = Line{};
        line.begin = pos_;
        std::size_t nl = text_.find('\n', pos_);
        if (nl == std::string_view::npos) {
            line.end = text_.size();
            line.next = text_.size();
        } else {
            line.end = nl;
            line.next = nl + 1;
        }
        if (line.end > line.begin && text_[line.end - 1] == '\r') {
            --line.end;
        }
        pos_ = line.next;
        classify(line);
        return true;
    }

  private:
    void classify(Line& line) const {
        std::string_view content = text_.substr(line.begin, line.end - line.begin);
        std::string_view body = trim(content);
        if (body.empty() || body.front() == ';') {
            return;
        }
        if (body.front() == '[') {
            // A header without ']' still counts and takes the rest of the line as its name; "[
            // Main ] x" gives the name "Main".
            std::string_view name = body.substr(1);
            std::size_t close = name.find(']');
            if (close != std::string_view::npos) {
                name = name.substr(0, close);
            }
            line.kind = Kind::Section;
            line.name = trim(name);
            return;
        }
        // The search runs in the untrimmed content so equals is an exact offset; the key is
        // everything before the first '=', so "a=b=c" has key "a" and value "b=c".
        std::size_t eq = content.find('=');
        if (eq == std::string_view::npos) {
            return;
        }
        line.kind = Kind::Entry;
        line.name = trim(content.substr(0, eq));
        line.equals = line.begin + eq;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view unquote(std::string_view value) {
    value = trim(value);
    // Quotes are stripped only when both ends carry the same one: 'x' gives x, 'x" stays as it is,
    // and a single quote character alone is kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string_view lineEnd(std::string_view text) {
    std::size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') {
        return "\r\n";
    }
    return "\n";
}

bool hasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> find(std::string_view text, std::string_view section,
                                std::string_view key) {
    section = trim(section);
    key = trim(key);
    Lines lines(text);
    Line line;
    bool inSection = false;
    while (lines.next(line)) {
        if (line.kind == Kind::Section) {
            if (inSection) {
                break;  // only the first occurrence of a section counts
            }
            inSection = sameName(line.name, section);
        } else if (inSection && line.kind == Kind::Entry && sameName(line.name, key)) {
            // The value runs from just after '=' to line.end, which already excludes a trailing
            // '\r'.
            return std::string(unquote(text.substr(line.equals + 1, line.end - line.equals - 1)));
        }
    }
    return std::nullopt;
}

bool writable(std::string_view section, std::string_view key, std::string_view value) {
    if (hasLineBreak(section) || section.find(']') != std::string_view::npos) {
        return false;
    }
    std::string_view k = trim(key);
    if (k.empty() || hasLineBreak(key) || key.find('=') != std::string_view::npos ||
        k.front() == ';' || k.front() == '[') {
        return false;
    }
    return !hasLineBreak(value);
}

std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value) {
    section = trim(section);
    key = trim(key);
    std::string_view eol = lineEnd(text);

    Lines lines(text);
    Line line;
    bool inSection = false;
    bool found = false;
    // Stays at the header's next when the section has no entries, so a new key goes right under
    // the header; blank or comment lines after the last entry stay below the new key.
    std::size_t insertAt = 0;  // after the last entry (or the header) of the section
    while (lines.next(line)) {
        if (line.kind == Kind::Section) {
            if (inSection) {
                break;
            }
            if (sameName(line.name, section)) {
                inSection = true;
                found = true;
                insertAt = line.next;
            }
        } else if (inSection && line.kind == Kind::Entry) {
            if (sameName(line.name, key)) {
                std::string out;
                out.reserve(text.size() + value.size());
                // Copies through '=', writes the value, then resumes at line.end, so the spacing
                // before '=' and the original line end are kept while anything after '=' is
                // replaced: "key = old" becomes "key =new".
                out.append(text.substr(0, line.equals + 1));
                out.append(value);
                out.append(text.substr(line.end));
                return out;
            }
            insertAt = line.next;
        }
    }

    std::string out;
    out.reserve(text.size() + section.size() + key.size() + value.size() + 8);
    if (found) {
        out.append(text.substr(0, insertAt));
        // The section's last line may be the file's last, without a line end.
        if (insertAt > 0 && text[insertAt - 1] != '\n') {
            out.append(eol);
        }
        out.append(key).append("=").append(value).append(eol);
        out.append(text.substr(insertAt));
        return out;
    }
    out.append(text);
    // A last line without a line end gets one before the new header; "[A]\nx=1" with section B,
    // key k and value v becomes "[A]\nx=1\n[B]\nk=v\n".
    if (!text.empty() && text.back() != '\n') {
        out.append(eol);
    }
    out.append("[").append(section).append("]").append(eol);
    out.append(key).append("=").append(value).append(eol);
    return out;
}

}  // namespace settings::ini
