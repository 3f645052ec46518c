#include "engine/params.h"

#include <benchmark/benchmark.h>

// Key lookup walks the table; it runs off the audio path (presets, state), so it only needs to be sane.
static void BM_FindParamByKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(FindParamByKey("dir_int3"));
}
BENCHMARK(BM_FindParamByKey);
