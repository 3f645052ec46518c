#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/controls/control_makers.h"
#include "editor/controls/foundation.h"
#include "editor/layout/body.h"
#include "editor/layout/editor_build.h"
#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"
#include "plugin/kestrel.h"

// A stand-in for every control class: it counts the records it is handed and remembers its kind.
class FakeControl : public kit::IControl, public Laid {
public:
    FakeControl(const LayoutRecord& record)
        : kit::IControl(kit::IRECT::MakeXYWH(record.x, record.y, record.w, record.h)), kind(record.kind) {}
    void Draw(kit::IGraphics&) override {}
    void ApplyLayout(const LayoutRecord& record) override {
        ++applies;
        lastRecordName = record.name;
    }
    int kind;
    int applies = 0;
    std::string lastRecordName;
};

inline std::unique_ptr<kit::IControl> MakeFake(const LayoutRecord& record, IEditorModel*) {
    return std::make_unique<FakeControl>(record);
}

// Every control kind gets a fake.
inline ControlMaker FakeMakers(int kind) { return IsControlKind(kind) ? MakeFake : nullptr; }

// A plug-in on the head-less host with an editor surface at the smallest fitted scale the picture tests
// use. The editor is built when a test opens it.
class EditorTest : public ::testing::Test {
protected:
    kit::HeadlessHost host;
    std::unique_ptr<Kestrel> plug;
    std::unique_ptr<kit::IGraphics> g;

    void SetUp() override {
        plug = std::make_unique<Kestrel>(host.Info());
        host.Attach(plug.get());
    }
    void TearDown() override { Close(); }

    // Opens the editor with the given control registry on a surface of the given back-end.
    void Open(ControlMaker (*makers)(int) = FakeMakers,
              kit::IGraphics::EBackend backend = kit::IGraphics::EBackend::kRecorder, float scale = 0.72f) {
        Kestrel* p = plug.get();
        // The overlays are the real controls' own: fakes get none.
        ControlMaker (*overlays)(int) = makers == FindControlMaker ? FindOverlayMaker : nullptr;
        plug->mLayoutFunc = [p, makers, overlays](kit::IGraphics* surface) {
            BuildEditor(surface, p, makers, overlays);
        };
        g = std::make_unique<kit::IGraphics>(*plug, kCanvasWidth, kCanvasHeight, 60, scale, backend);
        g->OpenEditor();
    }
    void Close() {
        if (g) {
            g->CloseEditor();
            g.reset();
        }
    }

    LayoutWatcher* Watcher() const {
        return g ? dynamic_cast<LayoutWatcher*>(g->GetControl(g->NControls() - 1)) : nullptr;
    }
    Body* FrameBody() const {
        for (int i = 0; g && i < g->NControls(); ++i)
            if (auto* b = dynamic_cast<Body*>(g->GetControl(i))) return b;
        return nullptr;
    }
    FakeControl* Fake(const std::string& name) const {
        return Watcher() ? dynamic_cast<FakeControl*>(Watcher()->Find(name)) : nullptr;
    }
};
