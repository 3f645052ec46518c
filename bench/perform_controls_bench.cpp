#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "editor/controls/control_makers.h"
#include "editor/controls/strip.h"
#include "editor/layout_data/layout_record.h"
#include "editor/layout_data/layout_variants.h"
#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "plugin/kestrel.h"

// The per-frame cost of the sequence and perform controls, which redraw at 60 frames per second; a full
// perform page is fifteen of them. Measured on the recorder back-end (the controls' own work, no pixels)
// and on the Cairo surface (what a frame costs on the software renderer). One frame is 16.7 ms.
// BM_StripGeometry: the strip's geometry found through the whole layout, the cost that the strip saves by
// taking its geometry from the record the layout watcher hands it.

namespace {

void BM_StripGeometry(benchmark::State& state) {
    const LayoutSpec spec;
    for (auto _ : state) benchmark::DoNotOptimize(StripGeometry(spec));
}
BENCHMARK(BM_StripGeometry);

// The kinds of the sequence, perform and A/B controls.
bool IsPerformKind(int kind) {
    switch (kind) {
        case KindStrip:
        case KindStepLed:
        case KindStepToggle:
        case KindTapPad:
        case KindHoldPad:
        case KindSlowPad:
        case KindSlotButton:
        case KindStoreButton:
        case KindXYPad:
        case KindRibbon:
        case KindPerfPad:
        case KindPerfChip:
        case KindRecallPad:
        case KindLoopStrip: return true;
        default: return false;
    }
}

struct Page {
    kit::HeadlessHost host;
    std::unique_ptr<Kestrel> plug;
    std::unique_ptr<kit::IGraphics> ui;

    Page(kit::IGraphics::EBackend backend, int page) {
        plug = std::make_unique<Kestrel>(host.Info());
        host.Attach(plug.get());
        host.Reset(48000, 512);
        ui = std::make_unique<kit::IGraphics>(*plug, kCanvasWidth, kCanvasHeight, 60, 1.f, backend);
        ui->LoadFont("Jost-700", "Jost-Bold.ttf");
        ui->LoadFont("Jost-600", "Jost-SemiBold.ttf");
        ui->LoadFont("Jost-500", "Jost-Medium.ttf");
        for (const LayoutRecord& r : BuildDefaultLayout()) {
            if (r.page != page) continue;
            const ControlMaker make = FindControlMaker(r.kind);
            if (!make || !IsPerformKind(r.kind)) continue;
            ui->AttachControl(make(r, plug.get()));
        }
        host.ProcessBlock(512);
    }
};

void BM_PageFrame(benchmark::State& state) {
    const auto backend = state.range(0) ? kit::IGraphics::EBackend::kCairo : kit::IGraphics::EBackend::kRecorder;
    Page page(backend, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        page.ui->ClearRecords();
        page.ui->Paint();
    }
    state.SetLabel(std::string(state.range(0) ? "cairo " : "recorder ") +
                   (state.range(1) == PageMain ? "main" : "perform"));
}
BENCHMARK(BM_PageFrame)
    ->Args({0, PageMain})
    ->Args({0, PagePerform})
    ->Args({1, PageMain})
    ->Args({1, PagePerform})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
