// The editor's opening and drawing costs: BuildEditor with the images decoded (the first opening in a
// process decodes them, later openings share them), one full frame of each page at the scale of a small
// screen, and the memory an open editor holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include "editor/layout/editor_build.h"
#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "plugin/kestrel.h"

namespace {

constexpr float kScale = 0.72f;

struct Editor {
    kit::HeadlessHost host;
    std::unique_ptr<Kestrel> plug;
    std::unique_ptr<kit::IGraphics> g;

    Editor() : plug(std::make_unique<Kestrel>(host.Info())) {
        host.Attach(plug.get());
        InstallEditorHooks(*plug);
    }
    void Open() {
        g = std::make_unique<kit::IGraphics>(*plug, 1536, 1024, 60, kScale);
        g->OpenEditor();
        g->Frame();  // the first frame lays the controls out
    }
    void Close() {
        g->CloseEditor();
        g.reset();
    }
};

// Bytes the allocator hands out right now: small blocks from its arenas plus the large ones it maps
// directly (image surfaces are such).
double HeapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

// Runs first: the process's first opening, which loads the fonts and decodes the images.
void BM_OpenEditorFirst(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        e.Open();
        state.PauseTiming();
        e.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEditorFirst)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_OpenEditorAgain(benchmark::State& state) {
    Editor e;
    for (auto _ : state) {
        e.Open();
        state.PauseTiming();
        e.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenEditorAgain)->Unit(benchmark::kMillisecond);

void BM_FullFrame(benchmark::State& state) {
    Editor e;
    e.Open();
    e.plug->SetRequestedPage(static_cast<int>(state.range(0)));
    e.g->Frame();
    for (auto _ : state) e.g->Paint();
    state.SetLabel(state.range(0) == PageMain ? "main" : state.range(0) == PagePerform ? "perform" : "advanced");
}
BENCHMARK(BM_FullFrame)->Arg(PageMain)->Arg(PagePerform)->Arg(PageAdvanced)->Unit(benchmark::kMillisecond);

void BM_OpenEditorMemory(benchmark::State& state) {
    Editor e;
    // The process-wide caches (fonts, decoded images) fill at the first opening that shows each page;
    // later openings share them.
    const double beforeFirst = HeapBytes();
    e.Open();
    for (int page : {PageMain, PagePerform, PageAdvanced}) {
        e.plug->SetRequestedPage(page);
        e.g->Frame();
    }
    e.Close();
    state.counters["shared_caches_MiB"] = (HeapBytes() - beforeFirst) / (1024.0 * 1024.0);
    double added = 0;
    for (auto _ : state) {
        const double before = HeapBytes();
        e.Open();
        for (int page : {PageMain, PagePerform, PageAdvanced}) {
            e.plug->SetRequestedPage(page);
            e.g->Frame();
        }
        added = HeapBytes() - before;
        state.PauseTiming();
        e.Close();
        state.ResumeTiming();
    }
    state.counters["heap_added_MiB"] = added / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenEditorMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
