#include "common/datafile/data_file_writer.h"

namespace datafile {

// A copy of the handler is called so that a handler may replace itself.
void DataFileWriter::raiseOpenError(const WriterError& error) {
    if (auto handler = openError_) {
        handler(error);
    }
}

void DataFileWriter::raiseWriteError(const WriterError& error) {
    if (auto handler = writeError_) {
        handler(error);
    }
}

}  // namespace datafile
