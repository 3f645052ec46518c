// A frame hands the parameters' values to the controls only when something may have moved them; every
// path that moves a parameter or a control's value must still be shown by the next frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "graphics_fixture.h"

namespace {

using kit::IMouseMod;
using kit::IRECT;
using kit_test::kCont;
using kit_test::kInt;
using kit_test::LogControl;

class ControlValues : public ::testing::Test {
public:  // the cases below act on the fixture
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    kit::IGraphics g{plug, 400, 300, 60, 1.f, kit::IGraphics::EBackend::kRecorder};
    LogControl* c =
        static_cast<LogControl*>(g.AttachControl(std::make_unique<LogControl>(IRECT(10, 10, 110, 110), kCont, "c")));
    LogControl* other = static_cast<LogControl*>(
        g.AttachControl(std::make_unique<LogControl>(IRECT(200, 10, 300, 110), kit::kNoParameter, "other")));

    double Shown() const { return c->GetValue(); }
    double Wanted() const { return c->GetParam()->GetNormalized(); }
};

TEST_F(ControlValues, AChangeFromAnyPathIsShownByTheNextFrame) {
    struct Case {
        const char* name;
        std::function<void(ControlValues&)> change;
    };
    const IMouseMod left(true);
    const Case cases[] = {
        // The audio thread and a host's state restore set values without a word to the editor.
        {"set on this thread, unannounced", [](ControlValues& t) { t.plug.GetParam(kCont)->Set(80.0); }},
        {"set normalised, unannounced", [](ControlValues& t) { t.plug.GetParam(kCont)->SetNormalized(0.1); }},
        {"set from another thread",
         [](ControlValues& t) {
             std::thread writer([&t] { t.plug.GetParam(kCont)->Set(60.0); });
             writer.join();
         }},
        {"the control given another parameter", [](ControlValues& t) { t.c->SetParamIdx(kInt); }},
        // A value moved by input that its parameter did not follow (an entry list snaps, a press that
        // sets nothing) is put back by the next frame, as before.
        {"its value moved, an input event after",
         [left](ControlValues& t) {
             t.c->SetValue(0.9);
             t.g.OnMouseDown(250, 50, left);
             t.g.OnMouseUp(250, 50, left);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        plug.GetParam(kCont)->Set(25.0);
        c->SetParamIdx(kCont);
        for (int i = 0; i < 3; ++i) g.Frame();
        ASSERT_DOUBLE_EQ(Shown(), Wanted());
        k.change(*this);
        EXPECT_NE(Shown(), Wanted()) << "the case moves nothing";
        g.Frame();
        EXPECT_DOUBLE_EQ(Shown(), Wanted());
    }
}

// While a press holds the control its own value stands; the host's change during the press is shown
// once the press ends, though no parameter changes after it.
TEST_F(ControlValues, AChangeDuringAPressIsShownAfterTheRelease) {
    const IMouseMod left(true);
    for (int i = 0; i < 3; ++i) g.Frame();
    g.OnMouseDown(50, 50, left);
    ASSERT_TRUE(g.ControlIsCaptured(c));
    c->SetValue(0.5);
    plug.GetParam(kCont)->Set(90.0);
    g.Frame();
    EXPECT_DOUBLE_EQ(Shown(), 0.5);
    g.OnMouseUp(50, 50, left);
    g.Frame();
    EXPECT_DOUBLE_EQ(Shown(), Wanted());
    EXPECT_DOUBLE_EQ(Shown(), 0.9);
}

// A parameter set to the value it has is no change: the serial rests, and with it a frame at rest.
TEST_F(ControlValues, TheSerialCountsChangesOnly) {
    std::uint64_t before = 0, after = 0;
    ASSERT_TRUE(plug.ParamChangeSerial(before));
    plug.GetParam(kCont)->Set(plug.GetParam(kCont)->Value());
    plug.GetParam(kInt)->SetNormalized(plug.GetParam(kInt)->GetNormalized());
    plug.GetParam(kCont)->Set(std::nan(""));  // refused
    ASSERT_TRUE(plug.ParamChangeSerial(after));
    EXPECT_EQ(after, before);
    plug.GetParam(kInt)->Set(7);
    ASSERT_TRUE(plug.ParamChangeSerial(after));
    EXPECT_NE(after, before);
}

}  // namespace
