#pragma once
// The serial wire viewer's trace records: the 40-byte record, the page of
// records being filled, the record files that take each full page, the
// read-back of any record by number, and the exception and function
// statistics every stored record updates.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orlo {

enum TTraceFlags : uint16_t {
    TraceNumberValid = 1,
    TraceAddressValid = 2,
    TraceDataValid = 4,
    TracePCValid = 8,
    TraceTimeValid = 16,
    TraceDelayed = 0x8000,
};

enum TTraceKind : uint8_t {
    TraceEmpty = 0,
    TraceSync = 1,
    TraceOverflow = 2,
    TraceLocalTimestamp = 3,
    TraceGlobalTimestamp = 4,
    TraceItmOutput = 5,
    TraceEventCount = 6,
    TraceExceptionEnter = 7,
    TraceExceptionExit = 8,
    TraceExceptionReturn = 9,
    TracePeriodicPC = 10,
    TracePeriodicPCSleep = 11,
    TraceUnknown = 12,
    TraceDataPC = 14,
    TraceDataAddress = 15,
    TraceDataRead = 16,
    TraceDataWrite = 17,
    TraceFunctionEnter = 18,
    TraceFunctionExit = 19,
};

struct TTraceRecord {
    uint16_t Flags = 0;
    uint8_t Header = 0;
    uint8_t Kind = TraceEmpty;
    uint32_t Number = 0;
    uint32_t Address = 0;
    uint32_t Data = 0;
    uint32_t PC = 0;
    uint64_t Time = 0;
    uint32_t Prescaler = 0;

    bool operator==(const TTraceRecord &) const = default;
};

constexpr size_t TraceRecordSize = 40;
// The record's bytes as the record files hold them (little endian).
void EncodeTraceRecord(const TTraceRecord &record, uint8_t *out);
TTraceRecord DecodeTraceRecord(const uint8_t *in);

struct TTraceStatistics {
    uint32_t Shown = 0;
    uint32_t Inside = 0;
    uint32_t Count = 0;
    int64_t TotalTime = 0, MinTimeIn = INT64_MAX, MaxTimeIn = 0, MinTimeOut = INT64_MAX, MaxTimeOut = 0;
    int64_t FirstTime = 0, LastTime = 0, EnterTime = 0, ExitTime = 0;
};

class TTraceStore {
public:
    static constexpr uint32_t PageRecords = 65536;
    static constexpr char FileHeader[] = "Orlo Trace Record File\x1A";
    static constexpr size_t FileHeaderSize = 23;
    static constexpr size_t PageBytes = size_t{PageRecords} * TraceRecordSize;

    // Record files go to folder.
    explicit TTraceStore(std::filesystem::path folder);
    ~TTraceStore();

    // What the settings say: the time-stamp prescaler index and whether
    // time stamps are on.
    uint32_t TimestampPrescaler = 0;
    bool TimestampsOn = false;

    void StoreTraceRecord(const TTraceRecord &record);
    // Record ViewCursor; returns its number and advances the cursor.
    uint32_t ReadNextViewRecord(TTraceRecord &record);
    void ResetTraceCapture();
    void ResetTraceStatistics();

    // A page that cannot be written, or whose file no longer holds what was
    // written (its size, header or contents), is an error kept for the
    // window (TakeError); a page that cannot be read shows as empty records,
    // never another page's.
    bool WriteRecordPage(uint32_t page);
    bool ReadRecordPage(uint32_t page);
    // The first error since the last call, empty when there was none.
    std::string TakeError();
    // Deletes the record files this store wrote, and no other file.
    void DeleteRecordPages();
    std::filesystem::path RecordFile(uint32_t page) const;
    // Record files go to folder from now on (the files written so far are
    // deleted when it changes).
    void SetFolder(const std::filesystem::path &folder);

    uint32_t TraceRecordCount() const { return count_.load(); }
    uint32_t ViewCursor = 0;
    uint32_t ViewPageNumber = 0xFFFF;
    uint64_t SwvLastTime = 0;
    std::array<TTraceStatistics, 256> ExceptionStatistics;
    std::array<TTraceStatistics, 256> FunctionStatistics;
    // Pages read back from their files (for tests and the tracer's counters).
    uint32_t PageLoads = 0;

private:
    void UpdateStatistics(const TTraceRecord &r);

    std::filesystem::path folder_;
    std::vector<uint8_t> livePage_, viewPage_;
    std::atomic<uint32_t> count_{0};
    std::mutex traceLock_;
    std::map<uint32_t, uint64_t> written_; // page -> digest of its records
    std::string error_;                     // under traceLock_
};

} // namespace orlo
