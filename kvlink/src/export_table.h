// The table of every export of the library, generated from the export list
// into kvlink_export_table.cpp beside the public header and the export map,
// so that the three cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

struct ExportEntry {
    const char* name;            ///< the plain name
    std::int32_t argumentBytes;  ///< of the decorated name; -1 for a data export
    void* address;
};

extern const ExportEntry kExportTable[];
extern const std::size_t kExportCount;

}  // namespace kv
