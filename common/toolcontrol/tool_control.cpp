/*
 * Maps each send outcome to the one line the user reads when a send fails; a successful send maps
 * to an empty view, so a caller can show nothing for it.
 */
#include "common/toolcontrol/tool_control.h"

namespace toolctl {

std::string_view outcomeText(Outcome outcome) {
    // Each case returns a string literal, so the returned view never points at freed text.
    switch (outcome) {
        case Outcome::Sent:
            return {};
        case Outcome::NoDisplay:
            return "Not sent: there is no display to type into.";
        case Outcome::NoTarget:
            return "Not sent: no window is chosen to receive the values.";
        case Outcome::TargetGone:
            return "Not sent: the receiving window is closed or hidden.";
        case Outcome::SuiteWindow:
            return "Not sent: the receiving window belongs to the Lumbex tools.";
        case Outcome::ModifierHeld:
            return "Not sent: release Shift, Ctrl or Alt; it is sent then.";
        case Outcome::NoFocus:
            return "Not sent: the receiving window did not take the focus.";
        case Outcome::NoKey:
            return "Not sent: the value holds a character that cannot be typed.";
        case Outcome::Interrupted:
            return "Sent only in part: the receiving window lost the focus; no Down was pressed.";
    }
    // Reached only for a value outside the enumerators, such as one cast from a stray number; it
    // reads as empty, like Sent.
    return {};
}

}  // namespace toolctl
