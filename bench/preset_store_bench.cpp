// The user preset store's folder work: listing a folder of 1000 presets (what the editor does before
// it opens the preset menu) and one save over an existing preset (temporary file, fsync, move).
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "plugin/user_preset_store.h"

namespace {

namespace fs = std::filesystem;

// A data folder of its own, so the benchmark never touches the user's presets.
struct BenchFolder {
    BenchFolder() {
        std::string pattern = (fs::temp_directory_path() / "heron-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~BenchFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void BM_ListUserPresets(benchmark::State& state) {
    BenchFolder folder;
    const fs::path presets = PresetFolder();
    const int count = static_cast<int>(state.range(0));
    const std::string content(2300, 'x');  // about the size the program writes
    for (int i = 0; i < count; ++i) {
        std::ofstream(presets / ("Take " + std::to_string(i) + (i % 2 ? " Dub.chpreset" : ".chpreset"))) << content;
    }
    const std::string locale = state.range(1) ? "en_US.UTF-8" : "C";
    std::size_t listed = 0;
    for (auto _ : state) {
        listed = ListUserPresets(locale).size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["presets"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListUserPresets)->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

void BM_OverwritePresetFile(benchmark::State& state) {
    BenchFolder folder;
    const std::vector<std::uint8_t> bytes(2300, 0x5A);
    CreatePresetFile("Bench", bytes);
    for (auto _ : state) benchmark::DoNotOptimize(OverwritePresetFile("Bench.chpreset", bytes));
}
BENCHMARK(BM_OverwritePresetFile)->Unit(benchmark::kMillisecond);

}  // namespace
