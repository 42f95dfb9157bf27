// The library's C interface as the generated header declares it, with default
// visibility. The library is built with hidden visibility; its exports are the
// functions that this header declares (from exports.list) and the linker's
// export map keeps everything else local. Every source that defines an export
// includes this file and defines the function inside extern "C".
#pragma once

#pragma GCC visibility push(default)
#include "kvlink/include/kvlink.h"
#pragma GCC visibility pop

/// Optional marker on an export's definition; the declaration in the
/// generated header already gives it default visibility.
#define KV_EXPORT __attribute__((visibility("default")))
