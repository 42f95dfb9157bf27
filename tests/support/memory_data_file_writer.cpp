/*
 * Records every call on a data-file writer as a WriterCall, in order, and imitates the real
 * writer's file rules without touching disk. The setters only record, except setPath, which also
 * sets path_, the path used by open, by the error messages and by blocked. open enters the open
 * state only when no injected failure, blocked path or used name stops it. append keeps blocks
 * only while open, and close ends the open state. existing_ and unwritable_ drive blocked, which
 * both open and makeDirectories consult.
 */
#include "tests/support/memory_data_file_writer.h"

#include <cerrno>

namespace support {

using Kind = WriterCall::Kind;

namespace {

WriterCall call(Kind kind) {
    WriterCall c;
    c.kind = kind;
    return c;
}

}  // namespace

void MemoryDataFileWriter::setChannelCount(std::int16_t count) {
    auto c = call(Kind::ChannelCount);
    c.value = count;
    calls_.push_back(std::move(c));
}

void MemoryDataFileWriter::setPath(const std::string& path) {
    path_ = path;
    auto c = call(Kind::Path);
    c.text = path;
    calls_.push_back(std::move(c));
}

void MemoryDataFileWriter::setSampleRate(double rate) {
    auto c = call(Kind::SampleRate);
    c.value = rate;
    calls_.push_back(std::move(c));
}

void MemoryDataFileWriter::setRange(double maximum, double minimum, std::int16_t channel) {
    auto c = call(Kind::Range);
    c.channel = channel;
    c.value = maximum;
    c.minimum = minimum;
    calls_.push_back(std::move(c));
}

void MemoryDataFileWriter::setUnit(const std::string& unit, std::int16_t channel) {
    auto c = call(Kind::Unit);
    c.channel = channel;
    c.text = unit;
    calls_.push_back(std::move(c));
}

void MemoryDataFileWriter::setAnnotation(std::int16_t channel, const std::string& text) {
    auto c = call(Kind::Annotation);
    c.channel = channel;
    c.text = text;
    calls_.push_back(std::move(c));
}

// The Open call is logged before any outcome, so a failed open still shows in kinds().
void MemoryDataFileWriter::open() {
    calls_.push_back(call(Kind::Open));
    // An injected failure is used once and beats every other rule; it returns before open_ is
    // touched, so the open state stays as it was.
    if (failOpen_) {
        const int code = *failOpen_;
        failOpen_.reset();
        raiseOpenError(error(code, "cannot create the file"));
        return;
    }
    // Cleared before the checks, so an open refused for a blocked or used name leaves the writer
    // closed.
    open_ = false;
    // asFolder is false here: a file at exactly an existing path is left to the name-in-use check
    // below instead of giving ENOTDIR.
    if (const int code = blocked(path_, false); code != 0) {
        raiseOpenError(error(code, "cannot create the file"));
        return;
    }
    // The real writer's exclusive create: an existing name is refused.
    if (!existing_.insert(path_).second) {
        raiseOpenError(error(datafile::WriterError::kNameInUse, "cannot create the file: exists"));
        return;
    }
    open_ = true;
}

void MemoryDataFileWriter::append(const acq::CountBlock& block) {
    auto c = call(Kind::Append);
    c.block = block;
    calls_.push_back(std::move(c));
    // An injected append failure waits for an append made while open; appends while closed neither
    // use it nor keep their block.
    if (!open_) {
        return;
    }
    if (failAppend_) {
        const int code = *failAppend_;
        failAppend_.reset();
        raiseWriteError(error(code, "cannot write the block"));
        return;
    }
    blocks_.push_back(block);
}

void MemoryDataFileWriter::comment(const std::string& text) {
    auto c = call(Kind::Comment);
    c.text = text;
    calls_.push_back(std::move(c));
}

void MemoryDataFileWriter::gapMark(std::int32_t mark) {
    auto c = call(Kind::GapMark);
    c.value = mark;
    calls_.push_back(std::move(c));
}

// close does not remove path_ from existing_, so opening the same path again later fails with name
// in use.
void MemoryDataFileWriter::close() {
    calls_.push_back(call(Kind::Close));
    open_ = false;
}

std::vector<WriterCall::Kind> MemoryDataFileWriter::kinds() const {
    std::vector<Kind> out;
    out.reserve(calls_.size());
    for (const auto& call : calls_) {
        out.push_back(call.kind);
    }
    return out;
}

// Leaves existing_, madeDirectories_, the open state and any pending failures as they are, so a
// cleared writer still refuses the paths it opened.
void MemoryDataFileWriter::clear() {
    calls_.clear();
    blocks_.clear();
}

void MemoryDataFileWriter::raiseOpenErrorNow(int code) {
    raiseOpenError(error(code, "cannot create the file"));
}

void MemoryDataFileWriter::raiseWriteErrorNow(int code) {
    raiseWriteError(error(code, "cannot write the block"));
}

datafile::WriterError MemoryDataFileWriter::error(int code, const char* what) const {
    datafile::WriterError e;
    e.path = path_;
    e.code = code;
    e.message = what;
    return e;
}

// The folder is logged even when it is refused.
bool MemoryDataFileWriter::makeDirectories(const std::string& path) {
    madeDirectories_.push_back(path);
    return blocked(path, true) == 0;
}

// Drops trailing slashes but keeps a lone "/": "/a/b//" becomes "/a/b".
std::string MemoryDataFileWriter::trimmed(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// A path is below `top` when it is longer and starts with top followed by a slash, or top itself
// ends in a slash. With top "/a", "/a/b" is below but "/ab" is not, and a top of "/" covers every
// absolute path. Files are checked first, giving ENOTDIR; a folder at exactly a file's path counts
// only when asFolder is set. An unwritable path blocks itself and everything below it with EACCES.
int MemoryDataFileWriter::blocked(const std::string& path, bool asFolder) const {
    const std::string p = trimmed(path);
    const auto below = [&p](const std::string& top) {
        return p.size() > top.size() && p.compare(0, top.size(), top) == 0 &&
               (top.back() == '/' || p[top.size()] == '/');
    };
    for (const std::string& file : existing_) {
        if (below(file) || (asFolder && p == file)) {
            return ENOTDIR;
        }
    }
    for (const std::string& top : unwritable_) {
        if (below(top) || p == top) {
            return EACCES;
        }
    }
    return 0;
}

}  // namespace support
