/*
 * Drives a vertical knob through mouse, wheel, double-click, text-entry and teardown events, then
 * checks both the parameter value and the edit log that HeadlessHost collects. The fixture
 * attaches one TestKnob bound to the continuous parameter and records cursor hide/show requests.
 * Each test starts from 0 with an empty log. Balanced and Count read that log of begins, performs
 * and ends. Frame is what makes the control pick up parameter changes made outside it.
 */
#include <gtest/gtest.h>

#include <map>

#include "graphics_fixture.h"

namespace {

using E = kit::HeadlessHost::Edit;
using kit::IMouseMod;
using kit::IRECT;

class TestKnob : public kit::IKnobControlBase {
public:
    using kit::IKnobControlBase::IKnobControlBase;
    // Paints a white circle of radius 10 at the rect centre so the control draws something; no
    // test here inspects it.
    void Draw(kit::IGraphics& g) override { g.FillCircle(kit::COLOR_WHITE, mRECT.MW(), mRECT.MH(), 10); }
};

// Every perform lies inside a begin and end of its parameter, and every begin is ended.
::testing::AssertionResult Balanced(const std::vector<E>& edits) {
    // open[p] is true between a begin and its end for parameter p; operator[] adds a false entry
    // the first time a parameter appears.
    std::map<int, bool> open;
    for (size_t i = 0; i < edits.size(); ++i) {
        const E& e = edits[i];
        bool& o = open[e.paramIdx];
        if (e.kind == E::kBegin && o) return ::testing::AssertionFailure() << "begin inside an edit at " << i;
        if (e.kind == E::kEnd && !o) return ::testing::AssertionFailure() << "end without a begin at " << i;
        if (e.kind == E::kPerform && !o) return ::testing::AssertionFailure() << "perform outside an edit at " << i;
        // A begin opens the parameter and an end closes it, while a perform leaves the state
        // unchanged. For example, begin, perform, end gives the states false, true, true, false.
        if (e.kind != E::kPerform) o = e.kind == E::kBegin;
    }
    // Any parameter still open after the scan had a begin with no matching end.
    for (auto [p, o] : open)
        if (o) return ::testing::AssertionFailure() << "edit of " << p << " left open";
    return ::testing::AssertionSuccess();
}

int Count(const std::vector<E>& edits, E::Kind kind) {
    int n = 0;
    // The comparison gives a bool, counted as 0 or 1.
    for (const E& e : edits) n += e.kind == kind;
    return n;
}

class Knob : public ::testing::Test {
public:
    void SetUp() override {
        // Gearing 300 / height: an upward drag of 300 units covers the whole range.
        knob = static_cast<TestKnob*>(g.AttachControl(std::make_unique<TestKnob>(
            IRECT(100, 100, 160, 160), kit_test::kCont, kit::EDirection::Vertical, 300.0 / 60)));
        // Stores true for each hide and false for each show, so a drag should leave exactly {true,
        // false}.
        g.mCursorHook = [this](bool hide) { cursor.push_back(hide); };
        plug.GetParam(kit_test::kCont)->Set(0.0);
        g.Frame();
        // Clearing here makes every edit count in a test start from zero.
        host.ClearEdits();
    }
    // The value is normalized 0..1; the plain range is 0..100, since Set(75) reads back as 0.75.
    double Cont() const { return plug.GetParam(kit_test::kCont)->GetNormalized(); }
    // A press, n drags of dy each, and the release.
    void Drag(int n, float dy, const IMouseMod& mod = IMouseMod(true)) {
        g.OnMouseDown(130, 130, mod);
        // Each move reports the running position and the same delta dy. At 300 units per range, a
        // step of -10 moves the value by 1/30.
        for (int i = 0; i < n; ++i) g.OnMouseDrag(130, 130 + dy * (i + 1), 0, dy, mod);
        g.OnMouseUp(130, 130, mod);
    }

    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    kit::IGraphics g{plug, 400, 300, 60, 1.f, kit::IGraphics::EBackend::kRecorder};
    TestKnob* knob = nullptr;
    std::vector<bool> cursor;
};

TEST_F(Knob, UpwardDragOf300CoversTheRangeAsOneEdit) {
    // Thirty steps of -10 make -300, exactly the full range, all within one press and so one
    // begin.
    Drag(30, -10.f);
    EXPECT_NEAR(Cont(), 1.0, 1e-9);
    std::vector<E> edits = host.Edits();
    EXPECT_TRUE(Balanced(edits));
    EXPECT_EQ(Count(edits, E::kBegin), 1);
    EXPECT_EQ(Count(edits, E::kPerform), 30);
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));
    EXPECT_GT(plug.changes, 0);

    // Beyond the end nothing more is sent; coming back starts moving at once (clamped each move).
    plug.GetParam(kit_test::kCont)->Set(100.0);
    g.Frame();
    host.ClearEdits();
    g.OnMouseDown(130, 130, IMouseMod(true));
    // The 100 units upward from the top are clamped at 1 and send nothing. The 30 units back down
    // count in full: 1 - 30/300 = 0.9, in a single perform.
    g.OnMouseDrag(130, 30, 0, -100, IMouseMod(true));
    g.OnMouseDrag(130, 60, 0, 30, IMouseMod(true));
    g.OnMouseUp(130, 60, IMouseMod(true));
    EXPECT_NEAR(Cont(), 0.9, 1e-9);
    EXPECT_EQ(Count(host.Edits(), E::kPerform), 1);
    EXPECT_TRUE(Balanced(host.Edits()));
}

TEST_F(Knob, ShiftOrControlDragsTenTimesFiner) {
    // These are the shift and control sets the test names. The same 300-unit drag now covers a
    // tenth of the range, 0.1.
    for (IMouseMod mod : {IMouseMod(true, false, true), IMouseMod(true, false, false, true)}) {
        plug.GetParam(kit_test::kCont)->Set(0.0);
        g.Frame();
        host.ClearEdits();
        Drag(30, -10.f, mod);
        EXPECT_NEAR(Cont(), 0.1, 1e-9);
        EXPECT_TRUE(Balanced(host.Edits()));
    }
}

TEST_F(Knob, WheelNotchesAreEditsOfTheirOwn) {
    plug.GetParam(kit_test::kCont)->Set(50.0);
    g.Frame();
    // One notch up from 0.5 adds 0.01, giving 0.51. With the fine modifier, two notches down
    // subtract 2 × 0.001, giving 0.508. Each wheel event is its own begin/end pair, hence two
    // begins.
    g.OnMouseWheel(130, 130, IMouseMod(), 1.f);
    EXPECT_NEAR(Cont(), 0.51, 1e-9);
    g.OnMouseWheel(130, 130, IMouseMod(false, false, true), -2.f);
    EXPECT_NEAR(Cont(), 0.508, 1e-9);
    std::vector<E> edits = host.Edits();
    EXPECT_TRUE(Balanced(edits));
    EXPECT_EQ(Count(edits, E::kBegin), 2);
}

TEST_F(Knob, SteppedParameterSnapsOnDragAndStepsOnTheWheel) {
    // kEnum has entries 0..3, so its steps lie at multiples of 1/3 of the normalized range.
    knob->SetParamIdx(kit_test::kEnum);
    plug.GetParam(kit_test::kEnum)->Set(0.0);
    g.Frame();
    host.ClearEdits();
    Drag(1, -40.f);  // 0.133 of the range: nearest step is entry 0
    EXPECT_EQ(plug.GetParam(kit_test::kEnum)->Int(), 0);
    Drag(1, -60.f);  // 0.2 of the range: entry 1 of 0..3
    EXPECT_EQ(plug.GetParam(kit_test::kEnum)->Int(), 1);
    // Every perform must land on a step, meaning normalized × 3 is an integer within 1e-9.
    for (const E& e : host.Edits())
        if (e.kind == E::kPerform) {
            EXPECT_NEAR(e.normalized * 3, std::round(e.normalized * 3), 1e-9);
        }
    // On a stepped parameter the wheel moves one whole step per notch, here from 1 to 2.
    g.OnMouseWheel(130, 130, IMouseMod(), 1.f);
    EXPECT_EQ(plug.GetParam(kit_test::kEnum)->Int(), 2);
    g.OnMouseWheel(130, 130, IMouseMod(false, false, true), 1.f);  // fine makes no sense for steps
    EXPECT_EQ(plug.GetParam(kit_test::kEnum)->Int(), 3);
    EXPECT_TRUE(Balanced(host.Edits()));
}

TEST_F(Knob, DoubleClickSetsTheDefault) {
    plug.GetParam(kit_test::kCont)->Set(90.0);
    g.Frame();
    g.OnMouseDblClick(130, 130, IMouseMod(true));
    EXPECT_DOUBLE_EQ(plug.GetParam(kit_test::kCont)->Value(), 25.0);
    // The default, 25 of 0..100, is sent as 0.25 in a single begin, perform, end triple.
    EXPECT_EQ(host.Edits(), (std::vector<E>{{E::kBegin, 0, 0}, {E::kPerform, 0, 0.25}, {E::kEnd, 0, 0}}));
}

TEST_F(Knob, RightPressOpensTheValuePromptAndBeginsNothing) {
    // The right-button press opens text entry instead of starting a drag, so neither an edit nor a
    // cursor change happens.
    g.OnMouseDown(130, 130, IMouseMod(false, true));
    g.OnMouseUp(130, 130, IMouseMod(false, true));
    EXPECT_TRUE(g.IsTextEntryOpen());
    EXPECT_TRUE(host.Edits().empty());
    EXPECT_TRUE(cursor.empty());
    g.OnTextInput("\b");
    while (!g.GetTextEntryText().empty()) g.OnKeyDown(kit::EVirtualKey::Backspace);
    g.OnTextInput("60");
    g.OnKeyDown(kit::EVirtualKey::Return);
    EXPECT_DOUBLE_EQ(plug.GetParam(kit_test::kCont)->Value(), 60.0);
    EXPECT_TRUE(Balanced(host.Edits()));
}

TEST_F(Knob, EveryWayAPressCanEndClosesItsEdit) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas capture anything.
        void (*end)(Knob&);
    } cases[] = {
        {"release", [](Knob& k) { k.g.OnMouseUp(0, 0, IMouseMod(true)); }},
        {"hidden", [](Knob& k) { k.knob->Hide(true); }},
        {"touch cancelled", [](Knob& k) { k.g.OnTouchCancelled(0, 0, IMouseMod(true)); }},
        {"lost release, new press",
         [](Knob& k) {
             k.g.OnMouseDown(130, 130, IMouseMod(true));
             k.g.OnMouseUp(130, 130, IMouseMod(true));
         }},
        {"double click during the drag", [](Knob& k) { k.g.OnMouseDblClick(130, 130, IMouseMod(true)); }},
        {"wheel during the drag, then release",
         [](Knob& k) {
             k.g.OnMouseWheel(130, 130, IMouseMod(), 1.f);
             k.g.OnMouseUp(0, 0, IMouseMod(true));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "hidden" case hides the knob, so each case shows it again before pressing.
        knob->Hide(false);
        host.ClearEdits();
        cursor.clear();
        g.OnMouseDown(130, 130, IMouseMod(true));
        g.OnMouseDrag(130, 120, 0, -10, IMouseMod(true));
        c.end(*this);
        // A release after every ending must not add an unmatched end to an edit that is already
        // closed.
        g.OnMouseUp(0, 0, IMouseMod(true));
        EXPECT_TRUE(Balanced(host.Edits()));
        EXPECT_FALSE(knob->IsDragging());
        EXPECT_FALSE(g.IsCursorHidden());
    }
}

TEST_F(Knob, TearDownDuringADragClosesTheEdit) {
    {
        // A second surface on the same plug is destroyed at the end of the block while its knob is
        // mid-drag; that destruction has to close the open edit.
        kit::IGraphics h(plug, 400, 300, 60, 1.f, kit::IGraphics::EBackend::kRecorder);
        h.AttachControl(std::make_unique<TestKnob>(IRECT(0, 0, 60, 60), kit_test::kCont));
        h.OnMouseDown(30, 30, IMouseMod(true));
        h.OnMouseDrag(30, 20, 0, -10, IMouseMod(true));
    }
    EXPECT_TRUE(Balanced(host.Edits()));
    EXPECT_EQ(Count(host.Edits(), E::kBegin), 1);
}

TEST_F(Knob, FrameReadsTheParameterUnlessCaptured) {
    plug.GetParam(kit_test::kCont)->Set(75.0);
    g.Frame();
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.75);
    g.OnMouseDown(130, 130, IMouseMod(true));
    plug.GetParam(kit_test::kCont)->Set(10.0);  // the host moves it during the drag
    g.Frame();
    // While the press holds the control, Frame keeps its value at 0.75; the Frame after the
    // release takes up 0.10.
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.75);
    g.OnMouseUp(130, 130, IMouseMod(true));
    g.Frame();
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.10);
}

}  // namespace
