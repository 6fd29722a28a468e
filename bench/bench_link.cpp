// The pod link's cost per exchange and per image block, against the
// simulated pod's engine in process (no serial port in the way).
#include "../tests/link/FakePorts.h"

#include "podproto/PodImages.h"
#include "link/pod/PodLink.h"
#include "podsim/PodEngine.h"

#include <benchmark/benchmark.h>

using namespace orlo;

namespace {

struct Rig {
    // Members are built in declaration order: the engine, then the ports over it, then the link
    // over the ports. The engine has its current images before the link connects.
    Rig() : engine(podsim::TPodSimOptions{}), ports(engine), link(ports)
    {
        engine.PreloadCurrentImages(0);
        link.ConnectPX2();
    }
    podsim::TPodEngine engine;
    orlo::test::TEnginePorts ports;
    TPodLink link;
};

void BM_ReadPodRegister(benchmark::State &state)
{
    Rig rig;
    uint8_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.link.ReadPodReg(4, value));
}
BENCHMARK(BM_ReadPodRegister);

void BM_ProgramOneBlock(benchmark::State &state)
{
    Rig rig;
    const auto &image = podimages::Images().FpgaCapture;
    for (auto _ : state) {
        // Each pass wraps one 1024-byte block write in ProgFlash calls at the FPGA image address,
        // first with 0 and 1, then with 1 and 1024.
        rig.link.ProgFlash(0, podimages::FpgaAddress, 1);
        int status;
        rig.link.WriteBlock(true, image.data(), 1024, status);
        rig.link.ProgFlash(1, podimages::FpgaAddress, 1024);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024);
}
BENCHMARK(BM_ProgramOneBlock);

void BM_CaptureReadOut(benchmark::State &state)
{
    Rig rig;
    std::array<uint8_t, 60> block{};
    // 4096 / 15 + 1 gives 274 reads of 60-byte blocks per pass, which is 16,440 bytes.
    for (auto _ : state)
        for (int i = 0; i < 4096 / 15 + 1; ++i)
            rig.link.ReadCaptureBlock(block);
}
BENCHMARK(BM_CaptureReadOut);

} // namespace
