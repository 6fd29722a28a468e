/*
 * Keeps trace records for display. Each record is packed into a fixed-size slot of the live page,
 * and a full page is written to its own file in the record folder. written_ remembers a digest of
 * each page written. ReadNextViewRecord serves records in cursor order from the view page, from
 * the live page, or by loading a page file checked against that digest. traceLock_ guards count_,
 * written_ and error_ between the storing thread and the viewer.
 */
#include "driverarm/trace/TraceStore.h"

#include "common/AtomicFile.h"
#include "common/Platform.h"
#include "common/Reasons.h"

#include <algorithm>
#include <cstring>

namespace orlo {

namespace {

template <typename T> void Put(uint8_t *p, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

template <typename T> T Get(const uint8_t *p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return static_cast<T>(v);
}

// FNV-1a over a page's records: tells a file that holds other records.
uint64_t PageDigest(const uint8_t *data, size_t size)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

} // namespace

// Slot layout, little-endian: flags at 0, header 2, kind 3, number 4, address 8, data 12, PC 16,
// time 24, prescaler 32. The memset zeroes the gap at 20-23 and any tail.
void EncodeTraceRecord(const TTraceRecord &r, uint8_t *out)
{
    std::memset(out, 0, TraceRecordSize);
    Put<uint16_t>(out, r.Flags);
    out[2] = r.Header;
    out[3] = r.Kind;
    Put<uint32_t>(out + 4, r.Number);
    Put<uint32_t>(out + 8, r.Address);
    Put<uint32_t>(out + 12, r.Data);
    Put<uint32_t>(out + 16, r.PC);
    Put<uint64_t>(out + 24, r.Time);
    Put<uint32_t>(out + 32, r.Prescaler);
}

TTraceRecord DecodeTraceRecord(const uint8_t *in)
{
    TTraceRecord r;
    r.Flags = Get<uint16_t>(in);
    r.Header = in[2];
    r.Kind = in[3];
    r.Number = Get<uint32_t>(in + 4);
    r.Address = Get<uint32_t>(in + 8);
    r.Data = Get<uint32_t>(in + 12);
    r.PC = Get<uint32_t>(in + 16);
    r.Time = Get<uint64_t>(in + 24);
    r.Prescaler = Get<uint32_t>(in + 32);
    return r;
}

TTraceStore::TTraceStore(std::filesystem::path folder)
    : folder_(std::move(folder)), livePage_(PageBytes, 0), viewPage_(PageBytes, 0)
{
    ResetTraceStatistics();
}

TTraceStore::~TTraceStore() = default;

std::filesystem::path TTraceStore::RecordFile(uint32_t page) const
{
    // Page 3 maps to TraceRecord3.REC in the current folder.
    return folder_ / ("TraceRecord" + std::to_string(page) + ".REC");
}

void TTraceStore::SetFolder(const std::filesystem::path &folder)
{
    if (folder == folder_)
        return;
    // The pages are deleted before folder_ changes, because RecordFile builds their names from the
    // old folder.
    DeleteRecordPages();
    folder_ = folder;
}

void TTraceStore::ResetTraceCapture()
{
    ViewCursor = 0;
    // No page number counts as loaded after this, so the next view read fetches from the live page
    // or a file. The page files and written_ stay.
    ViewPageNumber = 0xFFFF;
    count_ = 0;
}

void TTraceStore::ResetTraceStatistics()
{
    for (auto *table : {&ExceptionStatistics, &FunctionStatistics})
        table->fill(TTraceStatistics{});
}

void TTraceStore::UpdateStatistics(const TTraceRecord &r)
{
    const bool enter = r.Kind == TraceExceptionEnter || r.Kind == TraceFunctionEnter;
    const bool exit = r.Kind == TraceExceptionExit || r.Kind == TraceFunctionExit;
    if (!enter && !exit)
        return;
    const bool exception = r.Kind == TraceExceptionEnter || r.Kind == TraceExceptionExit;
    // Exceptions are tallied by Number and functions by Data, each modulo 256.
    TTraceStatistics &e = exception ? ExceptionStatistics[r.Number % 256] : FunctionStatistics[r.Data % 256];
    const bool timed = r.Flags & TraceTimeValid;
    const int64_t t = static_cast<int64_t>(r.Time);
    e.Shown = 0;
    if (enter) {
        e.Inside = 1;
        ++e.Count;
        if (timed) {
            if (e.FirstTime == 0)
                e.FirstTime = t;
            e.LastTime = t;
            e.EnterTime = t;
            // Time out is the gap from the last exit to this enter, and time in the gap from the
            // enter to the exit. An enter at 100 and an exit at 160 add 60 to TotalTime. A time of
            // zero counts as unset in these checks.
            if (e.ExitTime != 0) {
                const int64_t d = e.EnterTime - e.ExitTime;
                if (d < e.MinTimeOut)
                    e.MinTimeOut = d;
                if (d > e.MaxTimeOut)
                    e.MaxTimeOut = d;
            }
        }
    } else {
        if (timed) {
            e.ExitTime = t;
            if (e.EnterTime != 0 && e.Inside == 1) {
                const int64_t d = e.ExitTime - e.EnterTime;
                if (d < e.MinTimeIn)
                    e.MinTimeIn = d;
                if (d > e.MaxTimeIn)
                    e.MaxTimeIn = d;
                e.TotalTime += d;
            }
        }
        e.Inside = 0;
    }
}

void TTraceStore::StoreTraceRecord(const TTraceRecord &record)
{
    TTraceRecord r = record;
    r.Prescaler = TimestampPrescaler;
    // The prescaler is stamped before this check, but an empty record is dropped unstored.
    if (r.Kind == TraceEmpty)
        return;
    if (r.Flags & TraceTimeValid) {
        SwvLastTime = r.Time;
    } else if (TimestampsOn && (r.Kind == TraceExceptionEnter || r.Kind == TraceExceptionExit ||
                                r.Kind == TraceFunctionEnter || r.Kind == TraceFunctionExit)) {
        r.Flags |= TraceTimeValid;
        r.Time = SwvLastTime;
    }
    UpdateStatistics(r);
    const uint32_t n = count_.load();
    // The slot is filled before the lock is taken. The reader uses the live page only for the page
    // that count_ points into.
    EncodeTraceRecord(r, livePage_.data() + size_t{n % PageRecords} * TraceRecordSize);
    std::lock_guard<std::mutex> lock(traceLock_);
    count_ = n + 1;
    // True when slot n was the last of its page: that page's file is written, and the live page is
    // reused from slot 0.
    if (n / PageRecords != (n + 1) / PageRecords)
        WriteRecordPage(n / PageRecords);
}

bool TTraceStore::WriteRecordPage(uint32_t page)
{
    // Called with traceLock_ held.
    std::vector<uint8_t> file(FileHeaderSize + PageBytes);
    std::memcpy(file.data(), FileHeader, FileHeaderSize);
    std::memcpy(file.data() + FileHeaderSize, livePage_.data(), PageBytes);
    std::string why;
    // Without a folder (no folder of the user's own) no page is written:
    // never one in the working folder.
    if (!folder_.is_absolute())
        why = ReasonText("no folder of this user's own");
    if (!why.empty() || !WriteGeneratedFile(RecordFile(page), file, &why, TFileFlush::Durable)) {
        // A failed page loses its digest, so any later read of it is refused. Only the first error
        // is kept.
        written_.erase(page);
        if (error_.empty())
            error_ = why;
        return false;
    }
    written_[page] = PageDigest(livePage_.data(), PageBytes);
    return true;
}

bool TTraceStore::ReadRecordPage(uint32_t page)
{
    std::vector<uint8_t> file;
    std::string why;
    bool ok = ReadFileBytes(RecordFile(page), file, &why, FileHeaderSize + PageBytes);
    if (ok && (file.size() != FileHeaderSize + PageBytes || std::memcmp(file.data(), FileHeader, FileHeaderSize) != 0)) {
        why = RecordFile(page).string() + ": not a whole record file";
        ok = false;
    }
    if (ok) {
        std::lock_guard<std::mutex> lock(traceLock_);
        auto it = written_.find(page);
        // A file whose digest differs from the one recorded holds records from another capture or
        // another write, and it is refused.
        if (it == written_.end() || it->second != PageDigest(file.data() + FileHeaderSize, PageBytes)) {
            why = RecordFile(page).string() + ": does not hold the records written to it";
            ok = false;
        }
    }
    if (!ok) {
        // Never the records of another page: this page's show as empty.
        std::fill(viewPage_.begin(), viewPage_.end(), uint8_t(0));
        std::lock_guard<std::mutex> lock(traceLock_);
        if (error_.empty())
            error_ = why;
        return false;
    }
    std::memcpy(viewPage_.data(), file.data() + FileHeaderSize, PageBytes);
    ++PageLoads;
    return true;
}

std::string TTraceStore::TakeError()
{
    std::lock_guard<std::mutex> lock(traceLock_);
    std::string e;
    e.swap(error_);
    return e;
}

uint32_t TTraceStore::ReadNextViewRecord(TTraceRecord &record)
{
    const uint32_t cursor = ViewCursor;
    const uint32_t page = cursor / PageRecords;
    const size_t slot = size_t{cursor % PageRecords} * TraceRecordSize;
    if (ViewPageNumber == page) {
        record = DecodeTraceRecord(viewPage_.data() + slot);
    } else {
        std::unique_lock<std::mutex> lock(traceLock_);
        if (page == count_.load() / PageRecords) {
            record = DecodeTraceRecord(livePage_.data() + slot);
        } else {
            // Released before the load because ReadRecordPage takes traceLock_ itself, and
            // std::mutex is not recursive.
            lock.unlock();
            ViewPageNumber = page;
            // A missing or damaged file shows as empty records and an error.
            (void)ReadRecordPage(page);
            record = DecodeTraceRecord(viewPage_.data() + slot);
        }
    }
    ++ViewCursor;
    return cursor;
}

void TTraceStore::DeleteRecordPages()
{
    std::lock_guard<std::mutex> lock(traceLock_);
    std::error_code ec;
    for (const auto &[page, digest] : written_)
        std::filesystem::remove(RecordFile(page), ec);
    written_.clear();
}

} // namespace orlo
