#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launch {

/// How a start went: started, or why not (for a status line or a message).
struct Outcome {
    bool started = false;
    std::string reason;

    static Outcome ok() { return {true, {}}; }
    static Outcome failed(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return started; }
};

/// Starts other programs for a tool. A program runs detached: the tool never
/// waits for it and no finished child is left behind. Arguments go to the
/// program exactly as given, one element each, and never through a shell, so
/// no character of them can change what is started.
///
/// A bare name (no "/") is looked up in the suite's program directory first,
/// then in the directories of PATH; a name with a "/" is used as it stands.
class Launcher {
  public:
    virtual ~Launcher() = default;

    /// The file a bare or path name resolves to; nothing when no executable
    /// file answers to it.
    virtual std::optional<std::string> find(std::string_view name) const = 0;

    /// Starts argv[0] with argv[1...] as its arguments. Fails, starting
    /// nothing, for an empty argv or empty name, a name that cannot be found,
    /// or a program the system refuses to run.
    virtual Outcome start(const std::vector<std::string>& argv) = 0;
};

/// A command line split at single spaces, as the suite's tools build them:
/// every space ends an element, so two spaces in a row give an empty element
/// and an empty line gives none.
std::vector<std::string> splitAtSpaces(std::string_view line);

/// A command split into words the way a user writes one in $VISUAL or
/// $EDITOR: runs of blanks and tabs separate words, nothing else is special
/// (no quotes, no variables, no shell).
std::vector<std::string> splitWords(std::string_view line);

/// Reads an environment variable; nothing when unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

/// Opens `path` in the user's text editor: "xdg-open" when it can be found,
/// else the command in $VISUAL, else the one in $EDITOR (each split into
/// words). The path is always one argument, whatever characters it holds.
/// Fails with a reason when none of these is available or the start fails.
Outcome openForEditing(Launcher& launcher, const Environment& environment, const std::string& path);

}  // namespace launch
