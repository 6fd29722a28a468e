#include "driverarm/trace/TraceStore.h"

#include "common/Platform.h"

#include <cstring>
#include <fstream>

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

} // namespace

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
    return folder_ / ("TraceRecord" + std::to_string(page) + ".REC");
}

void TTraceStore::SetFolder(const std::filesystem::path &folder)
{
    if (folder == folder_)
        return;
    DeleteRecordPages();
    folder_ = folder;
}

void TTraceStore::ResetTraceCapture()
{
    ViewCursor = 0;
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
    EncodeTraceRecord(r, livePage_.data() + size_t{n % PageRecords} * TraceRecordSize);
    std::lock_guard<std::mutex> lock(traceLock_);
    count_ = n + 1;
    if (n / PageRecords != (n + 1) / PageRecords)
        WriteRecordPage(n / PageRecords);
}

bool TTraceStore::WriteRecordPage(uint32_t page)
{
    std::vector<uint8_t> file(FileHeaderSize + PageBytes);
    std::memcpy(file.data(), FileHeader, FileHeaderSize);
    std::memcpy(file.data() + FileHeaderSize, livePage_.data(), PageBytes);
    if (!WriteFileAtomic(RecordFile(page), file))
        return false;
    written_.insert(page);
    return true;
}

bool TTraceStore::ReadRecordPage(uint32_t page)
{
    std::ifstream in(RecordFile(page), std::ios::binary);
    if (!in)
        return false;
    char header[FileHeaderSize];
    if (!in.read(header, FileHeaderSize) || std::memcmp(header, FileHeader, FileHeaderSize) != 0)
        return false;
    std::vector<uint8_t> page_(PageBytes);
    if (!in.read(reinterpret_cast<char *>(page_.data()), static_cast<std::streamsize>(PageBytes)))
        return false;
    viewPage_.swap(page_);
    ++PageLoads;
    return true;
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
            lock.unlock();
            ViewPageNumber = page;
            // A missing or damaged file leaves the view page as it was.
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
    for (uint32_t page : written_)
        std::filesystem::remove(RecordFile(page), ec);
    written_.clear();
}

} // namespace orlo
