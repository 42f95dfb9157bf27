// The export in a build without the HDF5 library: present, and saying so.
#include "platform/lbxh5/export.h"

namespace lbxh5 {

bool available() {
    return false;
}

ExportResult exportFile(const std::string&, const std::string&, const ExportOptions&) {
    ExportResult r;
    r.problem = kMissing;
    return r;
}

}  // namespace lbxh5
