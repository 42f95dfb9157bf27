#pragma once

#include <string>
#include <string_view>

#include "common/expr/compiled.h"

/// The single calculated channel's expression: its check at Start, the
/// message that names a missing channel, and the compiled form it runs in.
///
/// Tokens (case-sensitive, 0-based scan-list indexes): "#" + c, "#" + L + c
/// with L = "@" (the current scan) or "A" ... "Z" (1 ... 26 scans back), and
/// "#@" where no digit follows for the sample rate. There is no "#intg".
namespace quorvexii {

/// What Start learns from the expression over `channels` acquired channels.
struct Check {
    bool ok = false;
    int depth = 0;  ///< the deepest look-back letter used
    /// When not ok: the number the not-found message names.
    double missing = 0;
    /// When not ok because of a channel token written with a leading zero
    /// ("#01", "#A01"): that token as written.
    std::string zeroPadded;
};
Check check(std::string_view expression, int channels);

/// "Channel #" + number + " not found in Lumbex (" + expression + ")".
std::string notFoundMessage(double number, std::string_view expression);
/// The message of a failed check: the one above, or for a token written
/// with a leading zero, which names a channel that may well exist, what is
/// wrong with the text: "#01 is no channel in Lumbex (#01*2): write channel
/// numbers without leading zeros".
std::string notFoundMessage(const Check& check, std::string_view expression);

/// What the expression is compiled for: `channels` channels, look-back
/// `depth`, values with 16 places, the sample rate in the general form, no
/// statistics and no same-sign sums.
expr::CompileOptions compileOptions(int channels, int depth);

/// The reading: a calculated value in the general number format.
std::string readingText(double value);

}  // namespace quorvexii
