#pragma once

// The per-scan replacement done literally, token by token on the text, as the
// pipeline describes it: the oracle that the compiled formulas are checked
// against, by the formula tests and by the fuzz target.
#include <string>

#include "common/expr/tokens.h"
#include "common/recording/count.h"
#include "tools/quorvexiii/core/formula.h"

namespace quorvexiii::oracle {

// Channel c's value `lag` scans back: distinct for every channel and lag,
// negative for every third channel.
inline double lagValue(int c, int lag) {
    return (c % 3 == 0 ? -1 : 1) * (1.5 + c + lag * 0.25);
}

inline std::string replacedTokenByToken(std::string text, const RunTables& t, double sum,
                                        double rate) {
    if (t.rate) {
        expr::replaceRateToken(text, rateText(rate));
    }
    for (int c = t.channels - 1; c >= 0; --c) {
        if (!t.referenced[static_cast<std::size_t>(c)]) {
            continue;
        }
        expr::replaceAll(text, "#" + std::to_string(c), valueText(lagValue(c, 0)));
        for (int d = t.depth; d >= 0; --d) {
            std::string token = "#";
            token += lookBackLetter(d);
            token += std::to_string(c);
            expr::replaceAll(text, token, valueText(lagValue(c, d)));
        }
        if (t.integrated[static_cast<std::size_t>(c)]) {
            expr::replaceAll(text, "#intg" + std::to_string(c), valueText(sum));
        }
    }
    return text;
}

}  // namespace quorvexiii::oracle
