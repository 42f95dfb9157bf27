// The HDF5 export, written with the HDF5 C library as the recording is read.
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/lbxh5/export.h"

namespace lbxh5 {

namespace {

/// An HDF5 identifier closed with its own function.
class Id {
  public:
    Id() = default;
    // Takes ownership of `id` and closes it with `close` on reset or destruction.
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    // The source is left invalid, so only one Id ever closes a given identifier.
    Id(Id&& o) noexcept : id_(std::exchange(o.id_, H5I_INVALID_HID)), close_(o.close_) {}
    Id& operator=(Id&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, H5I_INVALID_HID);
            close_ = o.close_;
        }
        return *this;
    }
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;
    ~Id() { reset(); }
    void reset() {
        // HDF5 calls return a negative id on failure, so the result of a failed call can be
        // wrapped safely: it is never closed, and ok() reports the failure.
        if (id_ >= 0 && close_ != nullptr) {
            close_(id_);
        }
        id_ = H5I_INVALID_HID;
    }
    hid_t get() const { return id_; }
    bool ok() const { return id_ >= 0; }

  private:
    hid_t id_ = H5I_INVALID_HID;
    herr_t (*close_)(hid_t) = nullptr;
};

// The rank is the length of `dims`, and `maxdims` must have as many entries. For example,
// space({0, 8}, {H5S_UNLIMITED, 8}) is an empty space of 8 columns that can grow in rows.
Id space(std::initializer_list<hsize_t> dims, std::initializer_list<hsize_t> maxdims) {
    std::vector<hsize_t> d(dims);
    std::vector<hsize_t> m(maxdims);
    return {H5Screate_simple(static_cast<int>(d.size()), d.data(), m.data()), H5Sclose};
}

// Copies the C string type as a variable-length UTF-8 string. If either setting fails it returns
// an invalid Id (the copy is closed by t's destructor), so callers only need to check ok().
Id utf8String() {
    Id t(H5Tcopy(H5T_C_S1), H5Tclose);
    if (t.ok() &&
        (H5Tset_size(t.get(), H5T_VARIABLE) < 0 || H5Tset_cset(t.get(), H5T_CSET_UTF8) < 0)) {
        return {};
    }
    return t;
}

// With no `dims` the attribute is scalar, otherwise a fixed array. The value is written in `type`
// itself, so `value` must already be laid out in that type. Every Id here is closed on every path.
bool writeAttribute(hid_t on, const char* name, hid_t type, const void* value,
                    std::initializer_list<hsize_t> dims = {}) {
    Id s = dims.size() == 0 ? Id(H5Screate(H5S_SCALAR), H5Sclose) : space(dims, dims);
    Id a(H5Acreate2(on, name, type, s.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return a.ok() && H5Awrite(a.get(), type, value) >= 0;
}

// A variable-length string attribute is written from a pointer to the C string, hence &p. The text
// only needs to live until this call returns.
bool writeText(hid_t on, const char* name, const std::string& text) {
    const Id t = utf8String();
    const char* p = text.c_str();
    return t.ok() && writeAttribute(on, name, t.get(), &p);
}

/// A dataset that grows along its first dimension, written in whole rows.
class Growing {
  public:
    /// `columns` 0 makes a one-dimensional table of `rowsPerChunk` chunks.
    bool create(hid_t file, const char* name, hid_t fileType, hsize_t columns, hsize_t rowsPerChunk,
                int compression) {
        columns_ = columns;
        Id dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        // Chunked layout is required for an unlimited dimension. The chunk is rowsPerChunk ×
        // columns, or rowsPerChunk alone for a one-dimensional table.
        std::vector<hsize_t> chunk{rowsPerChunk};
        if (columns > 0) {
            chunk.push_back(columns);
        }
        if (!dcpl.ok() ||
            H5Pset_chunk(dcpl.get(), static_cast<int>(chunk.size()), chunk.data()) < 0) {
            return false;
        }
        // Shuffle is added before deflate, so the bytes are regrouped before they are compressed.
        if (compression > 0 &&
            (H5Pset_shuffle(dcpl.get()) < 0 ||
             H5Pset_deflate(dcpl.get(), static_cast<unsigned>(compression)) < 0)) {
            return false;
        }
        // Whole chunks are written at once: a cache would only copy them.
        Id dapl(H5Pcreate(H5P_DATASET_ACCESS), H5Pclose);
        if (!dapl.ok() || H5Pset_chunk_cache(dapl.get(), 0, 0, 1.0) < 0) {
            return false;
        }
        // The dataset starts with zero rows. Rows are unlimited, while the column count is fixed
        // at creation.
        Id s = columns > 0 ? space({0, columns}, {H5S_UNLIMITED, columns})
                           : space({0}, {H5S_UNLIMITED});
        set_ = Id(H5Dcreate2(file, name, fileType, s.get(), H5P_DEFAULT, dcpl.get(), dapl.get()),
                  H5Dclose);
        return set_.ok();
    }

    /// Appends `rows` rows of `memType` from `data`.
    bool append(hid_t memType, const void* data, hsize_t rows) {
        // Zero rows return at once, so an empty flush never extends the dataset or selects an
        // empty hyperslab.
        if (rows == 0) {
            return true;
        }
        // The dataset is extended first, then the new rows are selected at the old end. With rows_
        // = 1000, rows = 24 and 8 columns: extent {1024, 8}, start {1000, 0}, count {24, 8}.
        const hsize_t total = rows_ + rows;
        const std::vector<hsize_t> extent =
            columns_ > 0 ? std::vector<hsize_t>{total, columns_} : std::vector<hsize_t>{total};
        if (H5Dset_extent(set_.get(), extent.data()) < 0) {
            return false;
        }
        // The file space is taken after the extent change, so it already covers the new rows.
        Id fileSpace(H5Dget_space(set_.get()), H5Sclose);
        const std::vector<hsize_t> start =
            columns_ > 0 ? std::vector<hsize_t>{rows_, 0} : std::vector<hsize_t>{rows_};
        const std::vector<hsize_t> count =
            columns_ > 0 ? std::vector<hsize_t>{rows, columns_} : std::vector<hsize_t>{rows};
        Id memSpace(H5Screate_simple(static_cast<int>(count.size()), count.data(), nullptr),
                    H5Sclose);
        if (!fileSpace.ok() || !memSpace.ok() ||
            H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, start.data(), nullptr,
                                count.data(), nullptr) < 0 ||
            H5Dwrite(set_.get(), memType, memSpace.get(), fileSpace.get(), H5P_DEFAULT, data) < 0) {
            return false;
        }
        // rows_ advances only after the write has succeeded.
        rows_ = total;
        return true;
    }

    hid_t get() const { return set_.get(); }

  private:
    Id set_;
    hsize_t columns_ = 0;
    hsize_t rows_ = 0;
};

// CommentRow mirrors the compound type of the "comments" table. `text` borrows the string of a
// Comment held in comments_ until the flush.
struct CommentRow {
    std::uint64_t scan;
    const char* text;
};

struct GapRow {
    std::uint64_t scan;
    std::int32_t mark;
};

// The string pointers borrow from header_'s channel strings, which outlive the write in
// writeChannels.
struct ChannelRow {
    const char* annotation;
    const char* unit;
    double maximum;
    double minimum;
    double slope;
    double intercept;
};

/// Receives the recording from the reader and writes it to the open HDF5
/// file; everything stays bounded by one chunk of rows.
class Exporter final : public lbx::ReadHandler {
  public:
    // One chunk holds 1 MiB of int16 counts across all channels.
    static constexpr hsize_t kChunkBytes = hsize_t{1} << 20;  // of counts
    // Comments and gaps are buffered up to this many rows before a flush, and this is also the
    // chunk length of those tables.
    static constexpr std::size_t kTableChunk = 1024;

    /// `fileBytes`: the recording's size, which bounds its scans, so that a
    /// short recording does not get a chunk far larger than its data.
    Exporter(hid_t file, const ExportOptions& options, std::uint64_t fileBytes)
        : file_(file), options_(options), fileBytes_(fileBytes) {}

    void header(const lbx::FileHeader& h) override {
        header_ = h;
        channels_ = static_cast<std::size_t>(h.channelCount);
        // A scan takes at least 2 bytes per channel in the recording, so fileBytes_ / (2 ×
        // channels) bounds the scan count. The range length end − min(end, first) never
        // underflows.
        const std::uint64_t most = std::min(fileBytes_ / (2 * channels_),
                                            options_.end - std::min(options_.end, options_.first));
        // With 8 channels a chunk would be 1 MiB / 16 = 65536 rows, but a 16000-byte file caps it
        // at 1000. The minimum is 1, so an empty file still gets a valid chunk.
        chunkRows_ = std::max<hsize_t>(1, std::min<hsize_t>(kChunkBytes / (2 * channels_), most));
        slope_.resize(channels_);
        intercept_.resize(channels_);
        for (std::size_t c = 0; c < channels_; ++c) {
            const auto& ch = h.channels[c];
            // The terms of lbx::engineeringValue, so values match lbxdump's bit for bit.
            slope_[c] = (ch.maximum - ch.minimum) / 65536.0;
            intercept_[c] = (ch.maximum + ch.minimum) / 2.0;
        }
        const hsize_t n = channels_;
        str_ = utf8String();
        // str_ is made first because writeChannels and createTables use it. Any failure sets
        // failed_ and leaves started_ false, so finish() later returns false.
        if (!str_.ok() ||
            !counts_.create(file_, "counts", H5T_STD_I16LE, n, chunkRows_, options_.compression) ||
            (options_.values && !values_.create(file_, "values", H5T_IEEE_F64LE, n, chunkRows_,
                                                options_.compression)) ||
            !writeAttribute(counts_.get(), "scale_factor", H5T_IEEE_F64LE, slope_.data(), {n}) ||
            !writeAttribute(counts_.get(), "add_offset", H5T_IEEE_F64LE, intercept_.data(), {n}) ||
            !writeChannels() || !createTables()) {
            fail();
            return;
        }
        // Reserving one full chunk keeps buffer_ from reallocating while it fills.
        buffer_.reserve(static_cast<std::size_t>(chunkRows_) * channels_);
        started_ = true;
    }

    void data(std::uint64_t first, const acq::CountBlock& block) override {
        const auto n = static_cast<std::uint64_t>(block.scans());
        // next_ is updated before the failure check, so enough() always sees how far the reader
        // has got.
        next_ = first + n;
        if (failed_) {
            return;
        }
        // Clips the block to the range. For a block of scans 100–199 with first 150 and end 180:
        // from 150, to 180, begin = 50 × channels, end = 80 × channels.
        const std::uint64_t from = std::max(first, options_.first);
        const std::uint64_t to = std::min(first + n, options_.end);
        if (from >= to) {
            return;
        }
        const auto d = block.data();
        const std::size_t begin = static_cast<std::size_t>(from - first) * channels_;
        const std::size_t end = static_cast<std::size_t>(to - first) * channels_;
        const std::size_t chunk = static_cast<std::size_t>(chunkRows_) * channels_;
        // Each take is a multiple of channels_, because begin, end and chunk are. So buffer_ only
        // ever holds whole scans, and every counts write is a full chunk except the last.
        for (std::size_t i = begin; i < end;) {
            const std::size_t take = std::min(end - i, chunk - buffer_.size());
            buffer_.insert(buffer_.end(), d.begin() + static_cast<std::ptrdiff_t>(i),
                           d.begin() + static_cast<std::ptrdiff_t>(i + take));
            i += take;
            // If a flush fails, the rest of the block is dropped. failed_ then makes enough() stop
            // the reader.
            if (buffer_.size() == chunk && !flushRows()) {
                return;
            }
        }
    }

    void comment(const lbx::Comment& c) override {
        if (inRange(c.scan)) {
            // The Comment is kept whole because the CommentRow built at flush time points into its
            // text.
            comments_.push_back(c);
            if (comments_.size() >= kTableChunk) {
                flushComments();
            }
        }
    }

    void gap(const lbx::Gap& g) override {
        if (inRange(g.scan)) {
            // Scans are stored relative to options_.first, so a table's scan is a row index in
            // counts.
            gapRows_.push_back({g.scan - options_.first, g.mark});
            if (gapRows_.size() >= kTableChunk) {
                flushGaps();
            }
        }
    }

    // Tells the reader to stop after a write failure, once the range's end scan has been handed
    // on, or when cancel is set. Only the flag itself is read, so a relaxed load is enough.
    bool enough() const override {
        return failed_ || next_ >= options_.end ||
               (options_.cancel != nullptr && options_.cancel->load(std::memory_order_relaxed));
    }

    /// Writes what is buffered and the file's attributes; false on failure.
    bool finish(const lbx::ReadResult& r) {
        // started_ is false if no header arrived or the header's setup failed. Otherwise the
        // remaining rows, comments and gaps are written first.
        if (!started_ || failed_ || !flushRows() || !flushComments() || !flushGaps()) {
            return false;
        }
        const hid_t root = file_;
        const std::int32_t layout = kLayoutVersion;
        const std::int32_t version = header_.version;
        const std::uint64_t first = options_.first;
        const double rate = header_.sampleRate;
        // A read that stopped because the range was done ended well.
        const bool rangeDone = r.ending == lbx::Ending::Stopped && next_ >= options_.end;
        const std::string ending = lbx::endingName(rangeDone ? lbx::Ending::Complete : r.ending);
        if (!writeAttribute(root, "layout_version", H5T_STD_I32LE, &layout) ||
            !writeAttribute(root, "format_version", H5T_STD_I32LE, &version) ||
            !writeAttribute(root, "sample_rate", H5T_IEEE_F64LE, &rate) ||
            !writeAttribute(root, "scans", H5T_STD_U64LE, &rows_) ||
            !writeAttribute(root, "first_scan", H5T_STD_U64LE, &first) ||
            !writeText(root, "ending", ending) ||
            !writeText(root, "problem", rangeDone ? std::string() : r.problem)) {
            fail();
            return false;
        }
        return true;
    }

    bool failed() const { return failed_; }
    std::uint64_t rows() const { return rows_; }

  private:
    bool inRange(std::uint64_t scan) const { return scan >= options_.first && scan < options_.end; }

    void fail() { failed_ = true; }

    bool flushRows() {
        if (failed_) {
            return false;
        }
        // buffer_ holds whole scans, so this division has no remainder.
        const hsize_t rows = buffer_.size() / channels_;
        if (rows == 0) {
            return true;
        }
        // The native int16 counts are converted by HDF5 to the file's little-endian type.
        if (!counts_.append(H5T_NATIVE_INT16, buffer_.data(), rows)) {
            fail();
            return false;
        }
        if (options_.values) {
            values_buffer_.resize(buffer_.size());
            // Uses the same slope and intercept as the scale_factor and add_offset attributes, so
            // "values" equals counts × scale_factor + add_offset.
            for (std::size_t i = 0, r = 0; r < rows; ++r) {
                for (std::size_t c = 0; c < channels_; ++c, ++i) {
                    values_buffer_[i] = static_cast<double>(buffer_[i]) * slope_[c] + intercept_[c];
                }
            }
            if (!values_.append(H5T_NATIVE_DOUBLE, values_buffer_.data(), rows)) {
                fail();
                return false;
            }
        }
        // Rows are counted only after both datasets took them.
        rows_ += rows;
        buffer_.clear();
        return true;
    }

    bool writeChannels() {
        // The compound type follows ChannelRow's memory layout, with its two strings as
        // variable-length UTF-8.
        Id type(H5Tcreate(H5T_COMPOUND, sizeof(ChannelRow)), H5Tclose);
        if (!type.ok() ||
            H5Tinsert(type.get(), "annotation", HOFFSET(ChannelRow, annotation), str_.get()) < 0 ||
            H5Tinsert(type.get(), "unit", HOFFSET(ChannelRow, unit), str_.get()) < 0 ||
            H5Tinsert(type.get(), "maximum", HOFFSET(ChannelRow, maximum), H5T_NATIVE_DOUBLE) < 0 ||
            H5Tinsert(type.get(), "minimum", HOFFSET(ChannelRow, minimum), H5T_NATIVE_DOUBLE) < 0 ||
            H5Tinsert(type.get(), "slope", HOFFSET(ChannelRow, slope), H5T_NATIVE_DOUBLE) < 0 ||
            H5Tinsert(type.get(), "intercept", HOFFSET(ChannelRow, intercept), H5T_NATIVE_DOUBLE) <
                0) {
            return false;
        }
        std::vector<ChannelRow> rows;
        rows.reserve(channels_);
        for (std::size_t c = 0; c < channels_; ++c) {
            const auto& ch = header_.channels[c];
            rows.push_back({ch.annotation.c_str(), ch.unit.c_str(), ch.maximum, ch.minimum,
                            slope_[c], intercept_[c]});
        }
        const hsize_t n = channels_;
        // The channel table has a fixed size, one row per channel, and uses the default contiguous
        // layout.
        Id s = space({n}, {n});
        Id set(H5Dcreate2(file_, "channels", type.get(), s.get(), H5P_DEFAULT, H5P_DEFAULT,
                          H5P_DEFAULT),
               H5Dclose);
        return set.ok() &&
               H5Dwrite(set.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) >= 0;
    }

    bool createTables() {
        // The compound types are kept as members because every later flush writes with them.
        commentType_ = Id(H5Tcreate(H5T_COMPOUND, sizeof(CommentRow)), H5Tclose);
        gapType_ = Id(H5Tcreate(H5T_COMPOUND, sizeof(GapRow)), H5Tclose);
        return commentType_.ok() && gapType_.ok() &&
               H5Tinsert(commentType_.get(), "scan", HOFFSET(CommentRow, scan),
                         H5T_NATIVE_UINT64) >= 0 &&
               H5Tinsert(commentType_.get(), "text", HOFFSET(CommentRow, text), str_.get()) >= 0 &&
               H5Tinsert(gapType_.get(), "scan", HOFFSET(GapRow, scan), H5T_NATIVE_UINT64) >= 0 &&
               H5Tinsert(gapType_.get(), "mark", HOFFSET(GapRow, mark), H5T_NATIVE_INT32) >= 0 &&
               commentSet_.create(file_, "comments", commentType_.get(), 0, kTableChunk, 0) &&
               gapSet_.create(file_, "gaps", gapType_.get(), 0, kTableChunk, 0);
    }

    bool flushComments() {
        if (failed_) {
            return false;
        }
        std::vector<CommentRow> rows;
        rows.reserve(comments_.size());
        for (const auto& c : comments_) {
            // The rows point into comments_, which is cleared only after the write succeeds. An
            // empty comments_ appends nothing and returns true.
            rows.push_back({c.scan - options_.first, c.text.c_str()});
        }
        if (!commentSet_.append(commentType_.get(), rows.data(), rows.size())) {
            fail();
            return false;
        }
        comments_.clear();
        return true;
    }

    bool flushGaps() {
        if (failed_) {
            return false;
        }
        // GapRow is already in the table's memory layout, so the buffer is written directly.
        if (!gapSet_.append(gapType_.get(), gapRows_.data(), gapRows_.size())) {
            fail();
            return false;
        }
        gapRows_.clear();
        return true;
    }

    // file_ is not owned: exportFile's Id closes the file.
    hid_t file_;
    ExportOptions options_;
    std::uint64_t fileBytes_;
    lbx::FileHeader header_;
    std::size_t channels_ = 1;
    hsize_t chunkRows_ = 1;
    std::vector<double> slope_;
    std::vector<double> intercept_;
    Id str_;
    Growing counts_;
    Growing values_;
    Id commentType_;
    Id gapType_;
    Growing commentSet_;
    Growing gapSet_;
    std::vector<std::int16_t> buffer_;
    std::vector<double> values_buffer_;
    std::vector<lbx::Comment> comments_;
    std::vector<GapRow> gapRows_;
    std::uint64_t rows_ = 0;
    std::uint64_t next_ = 0;  // the scan after the last one the reader handed on
    bool started_ = false;
    bool failed_ = false;
};

/// A name beside `out` that no other file has, created empty by HDF5.
std::string temporaryName(const std::string& out) {
    static std::atomic<unsigned> counter{0};
    return out + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Comparing device and inode catches another spelling of the same path or a link to it. The result
// is false when either stat fails, as when `out` does not exist yet.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

bool available() {
    // This build has the HDF5 library.
    return true;
}

ExportResult exportFile(const std::string& in, const std::string& out,
                        const ExportOptions& options) {
    ExportResult result;
    // Checked before anything is created, so the recording can never be the rename target.
    if (sameFile(in, out)) {
        result.problem = "the output would replace the recording itself";
        return result;
    }
    // Failures are reported through the result; HDF5's own printing to
    // standard error would only repeat them.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    if (options.compression > 0 && H5Zfilter_avail(H5Z_FILTER_DEFLATE) <= 0) {
        result.problem = "this HDF5 library cannot compress (no deflate filter)";
        return result;
    }

    // The 1.8 file format keeps attributes too large for an object header
    // (the per-channel scale_factor of thousands of channels) in dense storage.
    Id fapl(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    if (!fapl.ok() || H5Pset_libver_bounds(fapl.get(), H5F_LIBVER_V18, H5F_LIBVER_LATEST) < 0) {
        result.problem = "the HDF5 library cannot be set up";
        return result;
    }
    const std::string temp = temporaryName(out);
    // H5F_ACC_EXCL fails when the temporary name already exists.
    Id file(H5Fcreate(temp.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, fapl.get()), H5Fclose);
    if (!file.ok()) {
        result.problem = "cannot create " + temp;
        return result;
    }
    struct stat st {};
    // If stat fails the size is 0, and header() then picks chunks of one row.
    const std::uint64_t bytes =
        ::stat(in.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    Exporter exporter(file.get(), options, bytes);
    // readFile drives the Exporter's header, data, comment and gap calls, and polls enough().
    result.read = lbx::readFile(in, exporter);
    const bool cancelled = options.cancel != nullptr && options.cancel->load();
    bool ok = false;
    // An unreadable recording is reported first, then cancellation, and only then is finish() run.
    if (result.read.ending == lbx::Ending::Unreadable) {
        result.problem = result.read.problem;
    } else if (cancelled) {
        result.problem = "the export was cancelled";
    } else if (!exporter.finish(result.read)) {
        result.problem = "writing " + temp + " failed";
    } else {
        ok = true;
    }
    // The file is flushed and then closed by reset() before any rename or removal. A failed flush
    // on an otherwise good export turns it into a failure.
    const bool closed = H5Fflush(file.get(), H5F_SCOPE_GLOBAL) >= 0;
    file.reset();
    if (ok && !closed) {
        ok = false;
        result.problem = "writing " + temp + " failed";
    }
    // std::rename puts the complete file under `out` in one step, replacing any file already
    // there.
    if (ok && std::rename(temp.c_str(), out.c_str()) != 0) {
        ok = false;
        result.problem = "cannot rename the export to " + out;
    }
    if (!ok) {
        // On any failure the temporary file is removed, and `out` is never touched.
        std::remove(temp.c_str());
        return result;
    }
    result.written = true;
    result.rows = exporter.rows();
    return result;
}

}  // namespace lbxh5
