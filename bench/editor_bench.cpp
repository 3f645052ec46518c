// The editor's opening and drawing costs: BuildEditor with the images decoded (the first opening in a
// process decodes them, later openings share them), one full frame of each page at the scale of a small
// screen, the frames of a running editor (nothing changed, one knob turning, the Perform page with the
// looper and its LEDs running, the first frame after a switch back to a page) at 0.72 and 1.0, the
// memory an open editor holds, the frames paced as a running host paces them (caches cold), a second at
// rest as the standalone program spends it (for a profiler), and the first switch to the Perform page of
// a fresh editor against a later one, with the pieces that make the other pages ahead between frames. Run
// on one core (taskset -c N) for the figures of a single-core machine.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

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
    void Open(float scale = kScale) {
        g = std::make_unique<kit::IGraphics>(*plug, kCanvasWidth, kCanvasHeight, 60, scale);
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

float ScaleArg(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 100.f; }

// The share of the surface the last frame painted, in percent.
double DamagedPercent(const kit::IGraphics& g) {
    double area = 0;
    for (const kit::IPixelRect& r : g.GetDamage()) area += double(r.w) * r.h;
    return 100.0 * area / (double(g.GetPixelWidth()) * g.GetPixelHeight());
}

// A running editor where nothing changes: every control is asked and draws, nothing is painted.
void BM_SteadyFrame(benchmark::State& state) {
    Editor e;
    e.Open(ScaleArg(state));
    e.g->Frame();
    for (auto _ : state) e.g->Frame();
    state.counters["painted_pct"] = DamagedPercent(*e.g);
}
BENCHMARK(BM_SteadyFrame)->Arg(72)->Arg(100)->Unit(benchmark::kMillisecond);

// One knob turning: the "regen" parameter moves a little every frame, as under a slow drag.
void BM_KnobTurningFrame(benchmark::State& state) {
    Editor e;
    e.Open(ScaleArg(state));
    e.g->Frame();
    int i = 0;
    for (auto _ : state) {
        e.plug->ApplyParamChanges(std::vector<ParamChange>{{kRegen, 0.2 + 0.01 * (i++ % 50)}});
        e.g->Frame();
    }
    state.counters["painted_pct"] = DamagedPercent(*e.g);
}
BENCHMARK(BM_KnobTurningFrame)->Arg(72)->Arg(100)->Unit(benchmark::kMillisecond);

// The Main page at rest while audio runs: no control is touched, but what follows the audio (the step
// sequence's playhead, meters, the delay readouts) moves; audio runs one 16 ms worth of blocks per frame.
void BM_MainAtRestFrame(benchmark::State& state) {
    Editor e;
    e.host.Reset(48000, 768, 2, 2, 4096);
    e.host.SetNow(10.0);
    e.host.SetTransport(true, 120, 0);
    e.Open(ScaleArg(state));
    auto tick = [&e] {
        e.host.ProcessBlock(768);
        e.host.Advance(0.016);
        e.host.Idle();
    };
    for (int i = 0; i < 4; ++i) tick(), e.g->Frame();
    double painted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tick();
        state.ResumeTiming();
        e.g->Frame();
        painted += DamagedPercent(*e.g);
    }
    state.counters["painted_pct"] = painted / double(state.iterations());
}
BENCHMARK(BM_MainAtRestFrame)->Arg(72)->Arg(100)->Unit(benchmark::kMillisecond);

// Records a one-bar loop of a choke gesture and leaves it playing; tick runs one frame's worth of audio
// and idle.
template <class Tick>
void RecordAndPlayALoop(Editor& e, const Tick& tick) {
    e.plug->SetLoopBars(1);
    tick();
    e.plug->PressMomentary(kPerfLoopRec);
    tick(), tick();
    e.plug->ApplyParamChanges(std::vector<ParamChange>{{kPerfChoke, 1.0}});
    for (int i = 0; i < 8; ++i) tick();
    e.plug->ApplyParamChanges(std::vector<ParamChange>{{kPerfChoke, 0.0}});
    tick();
    e.plug->PressMomentary(kPerfLoopRec);
}

// The Perform page with a recorded loop playing: the looper's playhead, the sequence LEDs and the pads
// move with the audio, which runs one 16 ms worth of blocks per frame.
void BM_PerformLooperFrame(benchmark::State& state) {
    Editor e;
    e.host.Reset(48000, 768, 2, 2, 4096);
    e.host.SetNow(10.0);
    e.host.SetTransport(true, 120, 0);
    e.Open(ScaleArg(state));
    e.plug->SetRequestedPage(PagePerform);
    e.plug->ApplyParamChanges(std::vector<ParamChange>{{kMode, 1.0}});  // step mode: the LEDs walk
    auto tick = [&e] {
        e.host.ProcessBlock(768);
        e.host.Advance(0.016);
        e.host.Idle();
    };
    RecordAndPlayALoop(e, tick);
    tick();
    e.g->Frame();
    state.SetLabel(e.plug->ReadSequenceView().looperState == LoopPlaying ? "looper playing" : "looper NOT playing");
    for (auto _ : state) {
        state.PauseTiming();
        tick();
        state.ResumeTiming();
        e.g->Frame();
    }
    state.counters["painted_pct"] = DamagedPercent(*e.g);
}
BENCHMARK(BM_PerformLooperFrame)->Arg(72)->Arg(100)->Unit(benchmark::kMillisecond);

// Between two frames of a running host, 16 ms of other work (the host, the audio thread, other
// programs) pass through the CPU caches: writing and reading a buffer larger than the last-level cache
// leaves the editor's data, code tables and drawing lists as cold as a host finds them.
class CacheEvictor {
public:
    CacheEvictor() {
        long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (llc <= 0) llc = sysconf(_SC_LEVEL2_CACHE_SIZE);
        // Twice the cache, at least 64 MiB; at most 256 MiB, as a virtual machine may report a whole
        // socket's cache, and touching more only makes the run longer.
        const std::size_t bytes =
            std::clamp<std::size_t>(2 * static_cast<std::size_t>(std::max(llc, 0L)), 64u << 20, 256u << 20);
        buffer.assign(bytes / sizeof(std::uint64_t), 1);
    }
    void Evict() {
        std::uint64_t sum = 0;
        for (std::size_t i = 0; i < buffer.size(); i += 8) {
            buffer[i] += sum;
            sum += buffer[i];
        }
        benchmark::DoNotOptimize(sum);
    }

private:
    std::vector<std::uint64_t> buffer;
};

// Frames paced as a host paces them at 60 Hz: before each frame (untimed) the audio runs one frame's
// worth of blocks, the clock advances 16 ms, the idle task publishes, and the caches are evicted. The
// frames timed back to back above keep everything warm and cost a fraction of this. Scenarios: 0 the
// Main page at rest while audio runs, 1 the Perform page with the looper playing, 2 the Main page with
// no audio (nothing moves at all).
void BM_PacedFrame(benchmark::State& state) {
    const int scenario = static_cast<int>(state.range(0));
    Editor e;
    e.host.Reset(48000, 768, 2, 2, 4096);
    e.host.SetNow(10.0);
    e.host.SetTransport(true, 120, 0);
    e.Open(static_cast<float>(state.range(1)) / 100.f);
    auto tick = [&e, scenario] {
        if (scenario != 2) e.host.ProcessBlock(768);
        e.host.Advance(0.016);
        e.host.Idle();
    };
    if (scenario == 1) {
        e.plug->SetRequestedPage(PagePerform);
        e.plug->ApplyParamChanges(std::vector<ParamChange>{{kMode, 1.0}});
        RecordAndPlayALoop(e, tick);
    }
    // A second of frames first: the kept paintings and the base settle as in a running editor.
    for (int i = 0; i < 60; ++i) tick(), e.g->Frame();
    CacheEvictor evictor;
    double painted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tick();
        evictor.Evict();
        state.ResumeTiming();
        e.g->Frame();
        painted += DamagedPercent(*e.g);
    }
    state.counters["painted_pct"] = painted / double(state.iterations());
    state.SetLabel(scenario == 0 ? "main, audio" : scenario == 1 ? "perform, looper" : "main, no audio");
}
BENCHMARK(BM_PacedFrame)
    ->Args({0, 72})
    ->Args({0, 100})
    ->Args({1, 72})
    ->Args({2, 72})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// A second of the Main page at rest with the audio running, as the standalone program spends it: 60
// wake-ups, each with the audio's share (another thread's there, timed here too), the idle task and the
// frame. Kept out of line for a profiler: callgrind --toggle-collect='*RunSecondAtRest*' counts these
// seconds and nothing of the opening, and kit::IGraphics::Frame()'s inclusive count in it is what the
// frames alone cost (divide by 60 per second measured).
template <typename Tick>
[[gnu::noinline]] void RunSecondAtRest(Editor& e, Tick& tick) {
    for (int i = 0; i < 60; ++i) {
        tick();
        e.g->Frame();
    }
}

void BM_SecondAtRest(benchmark::State& state) {
    Editor e;
    e.host.Reset(48000, 768, 2, 2, 4096);
    e.host.SetNow(10.0);
    e.host.SetTransport(true, 120, 0);
    e.Open(static_cast<float>(state.range(0)) / 100.f);
    auto tick = [&e] {
        e.host.ProcessBlock(768);
        e.host.Advance(0.016);
        e.host.Idle();
    };
    // Five seconds first: the other pages are prepared and the kept paintings settle.
    for (int i = 0; i < 300; ++i) tick(), e.g->Frame();
    for (auto _ : state) RunSecondAtRest(e, tick);
}
BENCHMARK(BM_SecondAtRest)->Arg(72)->Arg(100)->Iterations(10)->Unit(benchmark::kMillisecond);

// The frame after a page switch, round the three pages: the surface keeps the pages it left, so each
// switch back paints only what changed there meanwhile (kept_MiB: the memory those pages hold). The
// full frame of a page shown for the first time is BM_FullFrame's.
void BM_PageSwitchFrame(benchmark::State& state) {
    Editor e;
    e.Open(ScaleArg(state));
    int i = 0;
    const int pages[] = {PageMain, PagePerform, PageAdvanced};
    for (auto _ : state) {
        e.plug->SetRequestedPage(pages[i++ % 3]);
        e.g->Frame();
    }
    state.counters["painted_pct"] = DamagedPercent(*e.g);
    state.counters["kept_MiB"] = double(e.g->KeptViewBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PageSwitchFrame)->Arg(72)->Arg(100)->Unit(benchmark::kMillisecond);

// The first frame of a page the open editor has not shown yet: a page switch with everything of the
// new page painted, its plate scaled to the surface's scale for the first time included. Each
// iteration opens a fresh editor on another page (not timed), shows it for a number of frames (3: just
// opened; 60: a second at rest, time for what is prepared between frames), then times the switch's frame.
void BM_FirstShowingFrame(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    const float scale = static_cast<float>(state.range(1)) / 100.f;
    const int framesBefore = static_cast<int>(state.range(2));
    Editor e;
    e.Open(scale);  // the process-wide caches (fonts, decoded images) fill here, untimed
    for (int p : {PageMain, PagePerform, PageAdvanced}) {
        e.plug->SetRequestedPage(p);
        e.g->Frame();
    }
    e.Close();
    for (auto _ : state) {
        state.PauseTiming();
        e.plug->SetRequestedPage(page == PageMain ? PagePerform : PageMain);
        e.Open(scale);
        for (int i = 0; i < framesBefore; ++i) e.g->Frame();
        e.plug->SetRequestedPage(page);
        state.ResumeTiming();
        e.g->Frame();
        state.PauseTiming();
        e.Close();
        state.ResumeTiming();
    }
    state.SetLabel(page == PageMain ? "main" : page == PagePerform ? "perform" : "advanced");
}
BENCHMARK(BM_FirstShowingFrame)
    ->Args({PageMain, 72, 3})
    ->Args({PagePerform, 72, 3})
    ->Args({PageAdvanced, 72, 3})
    ->Args({PagePerform, 100, 3})
    ->Args({PageMain, 72, 60})
    ->Args({PagePerform, 72, 60})
    ->Args({PageAdvanced, 72, 60})
    ->Args({PagePerform, 100, 60})
    ->Unit(benchmark::kMillisecond);

// The frame of a page switch, by a name of its own so that a profiler can count it alone
// (valgrind --tool=callgrind --toggle-collect='*SwitchFrame*').
[[gnu::noinline]] void SwitchFrame(kit::IGraphics& g) { g.Frame(); }

// The first switch to the Perform page of a fresh editor against later ones, click to pixels: the editor
// opens on the Main page with audio running (its sequence animates, as in the default start-up state),
// shows range(1) paced frames there, then switches; range(0) 0 times the first switch to Perform, 1 a
// later one (Perform, Main and back to Perform first, untimed).
void BM_FirstPageSwitch(benchmark::State& state) {
    const bool later = state.range(0) == 1;
    const int framesBefore = static_cast<int>(state.range(1));
    Editor warm;  // the process-wide caches (fonts, decoded images) fill here, as a host's first editor fills them
    warm.Open();
    for (int p : {PagePerform, PageAdvanced, PageMain}) {
        warm.plug->SetRequestedPage(p);
        warm.g->Frame();
    }
    warm.Close();
    for (auto _ : state) {
        state.PauseTiming();
        Editor e;
        e.host.Reset(48000, 768, 2, 2, 4096);
        e.host.SetNow(10.0);
        e.host.SetTransport(true, 120, 0);
        e.Open();
        auto tick = [&e] {
            e.host.ProcessBlock(768);
            e.host.Advance(0.016);
            e.host.Idle();
        };
        for (int i = 0; i < framesBefore; ++i) tick(), e.g->Frame();
        if (later) {
            for (int p : {PagePerform, PageMain}) {
                e.plug->SetRequestedPage(p);
                for (int i = 0; i < 10; ++i) tick(), e.g->Frame();
            }
        }
        tick();
        e.plug->SetRequestedPage(PagePerform);
        state.ResumeTiming();
        SwitchFrame(*e.g);
        state.PauseTiming();
        e.Close();
        state.ResumeTiming();
    }
    state.SetLabel(later ? "later switch" : "first switch");
}
BENCHMARK(BM_FirstPageSwitch)
    ->Args({0, 3})
    ->Args({0, 60})
    ->Args({1, 60})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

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
// The calling thread's processor time in milliseconds: what a frame costs, less what other processes
// of a loaded machine take from it.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// What makes the first switch as quick as a later one, the other pages made ahead between frames: a
// fresh editor on the Main page at scale range(0) / 100, every frame timed until all is ready, and a
// second fresh editor that prepares no page, the same number of frames, as its baseline (both do what an
// opened editor does in its first frames besides: the base beneath the moving parts is made in one of
// them). Reports how many frames the pages took, the longest frame of each editor, and the pieces: per
// frame, what it cost more than the baseline's frame of the same index (the longest, and on average).
void BM_PrepareAheadPieces(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0)) / 100.0f;
    Editor warm;
    warm.Open(scale);
    for (int p : {PagePerform, PageAdvanced, PageMain}) {
        warm.plug->SetRequestedPage(p);
        warm.g->Frame();
    }
    warm.Close();
    double longest = 0, longestBaseline = 0, longestPiece = 0, pieces = 0;
    int frames = 0;
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        Editor e;
        e.Open(scale);
        state.ResumeTiming();
        times.clear();
        for (int i = 0; i < 10000 && !e.g->PreparedAhead(); ++i) {
            const double t0 = ThreadCpuMs();
            e.g->Frame();
            times.push_back(ThreadCpuMs() - t0);
            longest = std::max(longest, times.back());
        }
        state.PauseTiming();
        e.Close();
        Editor baseline;
        baseline.Open(scale);
        baseline.g->SetViewsAhead(nullptr);
        for (double withPieces : times) {
            const double t0 = ThreadCpuMs();
            baseline.g->Frame();
            const double ms = ThreadCpuMs() - t0;
            longestBaseline = std::max(longestBaseline, ms);
            longestPiece = std::max(longestPiece, withPieces - ms);
            pieces += withPieces - ms;
        }
        frames += static_cast<int>(times.size());
        baseline.Close();
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["longest_frame_ms"] = longest;
    state.counters["longest_baseline_ms"] = longestBaseline;
    state.counters["longest_piece_ms"] = longestPiece;
    state.counters["mean_piece_ms"] = frames > 0 ? pieces / frames : 0.0;
}
BENCHMARK(BM_PrepareAheadPieces)->Arg(72)->Arg(100)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenEditorMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
