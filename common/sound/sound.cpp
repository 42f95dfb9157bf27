/*
 * Matches a path against kSystemAlarm after turning every "/" into "\", ignoring ASCII letter
 * case.
 */
#include "common/sound/sound.h"

#include <algorithm>
#include <string>

#include "common/settings/values.h"

namespace sound {

bool isSystemAlarm(std::string_view path) {
    std::string p(path);
    std::replace(p.begin(), p.end(), '/', '\\');
    return settings::equalsIgnoringCase(p, kSystemAlarm);
}

}  // namespace sound
