// Host state with a full loop: what a host pays to save and to restore an instance whose gesture loop
// holds 8 bars on all eight engine lanes (about 68 kB of loop data).
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/loop_blob.h"
#include "kit/core/headless_host.h"
#include "plugin/kestrel.h"
#include "plugin/state_chunk.h"

namespace {

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// An 8-bar loop in the engine's lane layout: dub pad (2 values), bend (1), five switches, next step.
std::vector<std::uint8_t> EightBarLoop() {
    struct Lane {
        std::uint16_t id;
        std::uint8_t extra, type;
    };
    const Lane lanes[] = {{1, 2, 0}, {2, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 1}};
    const std::uint32_t frames = 8 * kLoopFramesPerBar;
    std::vector<std::uint8_t> blob = {'O', 'W', 'M', 'L'};
    AppendU16(blob, kLoopBlobVersion);
    blob.push_back(8);
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<std::uint8_t>(frames >> (8 * i)));
    blob.push_back(8);
    for (const Lane& lane : lanes) {
        AppendU16(blob, lane.id);
        blob.push_back(lane.extra);
        blob.push_back(lane.type);
        for (std::uint32_t f = 0; f < frames; ++f) {
            AppendU16(blob, (f / 96) % 2);  // held on alternate beats
            for (int j = 0; j < (lane.type == 1 ? 0 : lane.extra); ++j)
                AppendU16(blob, static_cast<std::uint16_t>(f * 21));
        }
    }
    return blob;
}

// A saved state carrying the loop, restored into a running instance.
// Constructing a Kestrel lists the user presets; keep that out of the real home.
struct BenchDataHome {
    BenchDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "heron-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~BenchDataHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

struct StateRig {
    BenchDataHome dataHome;
    kit::HeadlessHost host;
    std::unique_ptr<Kestrel> plug;
    kit::IByteChunk saved;

    StateRig() : plug(std::make_unique<Kestrel>(host.Info())) {
        host.Attach(plug.get());
        std::vector<std::uint8_t> header = {0}, chunk;
        auto container = std::make_unique<DelayEngine>();
        for (int i = 0; i < kNumParams; ++i) container->SetParam(i, GetParamDef(i).defaultValue);
        const std::vector<std::uint8_t> loop = EightBarLoop();
        WriteStateChunk(*container, header, chunk, &loop);
        std::vector<std::uint8_t> framed;
        AppendInt32LE(framed, static_cast<std::int32_t>(chunk.size()));
        framed.insert(framed.end(), chunk.begin(), chunk.end());
        saved.PutBytes(framed.data(), static_cast<int>(framed.size()));
        plug->UnserializeState(saved, 0);
        // Audio running: the loop moves into the looper, so saving copies it out of the looper's slots
        // and restoring posts it to the audio side again.
        host.Reset(48000, 512, 2, 2, 512);
        host.ProcessBlock(512);
    }
};

void BM_SaveHostStateWithEightBarLoop(benchmark::State& state) {
    StateRig rig;
    kit::IByteChunk chunk;
    for (auto _ : state) {
        chunk.Clear();
        rig.plug->SerializeState(chunk);
        benchmark::DoNotOptimize(chunk.GetData());
    }
    state.counters["bytes"] = chunk.Size();
}
BENCHMARK(BM_SaveHostStateWithEightBarLoop)->Unit(benchmark::kMicrosecond);

void BM_RestoreHostStateWithEightBarLoop(benchmark::State& state) {
    StateRig rig;
    for (auto _ : state) benchmark::DoNotOptimize(rig.plug->UnserializeState(rig.saved, 0));
    state.counters["bytes"] = rig.saved.Size();
}
BENCHMARK(BM_RestoreHostStateWithEightBarLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
