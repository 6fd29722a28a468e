// Fuzz target of the trace packet decoder: any bytes, delivered in pieces
// whose sizes the first byte chooses, decoded pass by pass; then idle passes
// until the pending record is stored. Records must never read past the data.
#include "driverarm/trace/TraceDecoder.h"
#include "driverarm/trace/TraceStore.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace orlo;
    static TTraceStore store(std::filesystem::temp_directory_path());
    static TTraceDecoder decoder(store);
    store.ResetTraceCapture();
    decoder.ResetDecoder();
    decoder.ResetSwvRing();
    if (size == 0)
        return 0;
    const size_t piece = 1 + data[0] % 16;
    for (size_t at = 1; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        decoder.Append(std::span(data + at, n));
        decoder.DecodeTrace();
    }
    for (int i = 0; i < 11; ++i)
        decoder.DecodeTrace();
    store.ViewCursor = 0;
    while (store.ViewCursor < store.TraceRecordCount()) {
        TTraceRecord r;
        store.ReadNextViewRecord(r);
    }
    return 0;
}
