#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The INI text rules of the profile store, on text in memory. Profile reads
/// and writes files through these; they never touch a file themselves.
namespace settings::ini {

/// The value of `key` in the first section named `section`, both matched
/// without regard to letter case and with surrounding blanks dropped; the
/// value loses its surrounding blanks and one pair of matching double or
/// single quotes. Only the first occurrence of a section is searched and the
/// first occurrence of a key in it wins. Blank lines, comment lines (";") and
/// lines without "=" are skipped, and so are keys before any section. CRLF and
/// LF line ends read alike. Nothing when the section or key is missing.
std::optional<std::string> find(std::string_view text, std::string_view section,
                                std::string_view key);

/// Whether `section`, `key` and `value` can be written so that they read back
/// as one entry: no line ends anywhere, no "]" in the section name, and a key
/// that is not empty, holds no "=" and does not start like a comment or a
/// section header.
bool writable(std::string_view section, std::string_view key, std::string_view value);

/// `text` with `key` set to `value` in the first section named `section`.
/// Every other byte of the text stays as it was: a key that exists keeps its
/// line (only the part after its "=" changes); a new key goes after the
/// section's last entry; a missing section is appended at the end. New lines
/// use the text's own line end (CRLF when its first line ends so, else LF).
/// The caller checks writable() first.
std::string withValue(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

}  // namespace settings::ini
