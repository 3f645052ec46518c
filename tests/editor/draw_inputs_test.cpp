// A control that names its drawing's inputs keeps its last drawing while they rest; an input it forgets
// leaves a stale picture on screen. For every such control, each thing its drawing reads is changed in
// turn: the drawing must change (or the case tests nothing) and so must the named inputs. Between
// changes nothing moves, and the inputs must rest, or the control would be drawn again every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/controls/control_access.h"
#include "tests/editor/editor_fixture.h"
#include "tests/editor/perform_fixture.h"

namespace {

// Each Check call runs its own SetUp and TearDown, so one test covers several records, each on a
// fresh plug-in and editor. The fixture's SetUp and TearDown, which gtest runs around the test
// body, are therefore called more than once per test.
class DrawInputsTest : public PerformTest {
protected:
    // Builds one record through AddRecord on a throwaway list, for layouts with no default entry;
    // param -1, style 0 and size 16 are the defaults.
    static LayoutRecord Record(std::string name, int kind, int page, LayoutRect rect, int param = -1, int style = 0,
                               float size = 16) {
        std::vector<LayoutRecord> list;
        return AddRecord(list, std::move(name), kind, page, rect, param, style, size);
    }

    // The audio thread's part of the model, written here as a block would write it (no audio runs in
    // these tests, so nothing else writes it).
    PublishedStatus& Published() { return const_cast<PublishedStatus&>(plug->Status()); }

    // A value set from outside the editor, as automation sets it, then the frame that hands it over.
    void SetParam(int index, double value) {
        plug->GetParam(index)->Set(value);
        // The parameter already holds the new value when OnParamChange runs, so anything the
        // change handler reads is current.
        plug->OnParamChange(index, kit::kHost, -1);
        ui->Frame();
    }

    // Moves the pointer to the centre of the target rect and runs a frame, so the hover state
    // reaches the next drawing.
    void Hover(const kit::IControl* c) {
        ui->OnMouseOver(c->GetTargetRECT().MW(), c->GetTargetRECT().MH(), {});
        ui->Frame();
    }

    // The control's drawing, every call with its arguments, colour and text.
    std::string Drawing() {
        // Clearing first keeps only this paint's calls in the records.
        ui->ClearRecords();
        ui->Paint();
        std::ostringstream out;
        for (const kit::IDrawRecord& r : ui->GetRecords()) {
            // One line per call: op, text, colour as A,R,G,B integers, blend and text size, then
            // every argument. A difference in any of these fields changes the string, and nothing
            // else is compared.
            out << r.op << ' ' << r.text << ' ' << int(r.color.A) << ',' << int(r.color.R) << ',' << int(r.color.G)
                << ',' << int(r.color.B) << ' ' << r.blend << ' ' << r.textStyle.mSize;
            for (float a : r.args) out << ' ' << a;
            out << '\n';
        }
        return out.str();
    }

    std::vector<std::uint8_t> Pixels() const {
        // Copies the whole surface, stride times height bytes, so any padding at row ends is
        // compared too.
        const std::uint8_t* p = ui->GetPixels();
        return {p, p + static_cast<std::size_t>(ui->GetPixelStride()) * ui->GetPixelHeight()};
    }

    static std::vector<std::uint64_t> Inputs(const kit::IControl* c) {
        std::vector<std::uint64_t> in;
        // A control that does not name its inputs returns false here and fails the case; the
        // vector is returned either way.
        EXPECT_TRUE(c->DrawInputs(in));
        return in;
    }

    struct Change {
        // Shown through SCOPED_TRACE, so a failure names the change.
        const char* what;
        // Gets the attached control, for changes that act on it, such as hovering, clicking or
        // moving it.
        std::function<void(kit::IControl*)> act;
    };

    // Attaches the record's control after `prepare`, then applies each change in turn.
    void Check(const LayoutRecord& record, const std::function<void()>& prepare, const std::vector<Change>& changes,
               ControlMaker make = nullptr) {
        SCOPED_TRACE(record.name);
        // Starts a fresh fixture for this record; the TearDown at the end pairs with it.
        SetUp();
        prepare();
        // When make is given, it builds a different control from the same record, such as the
        // length bar's playhead overlay.
        kit::IControl* c = Attach(record, make);
        ASSERT_NE(c, nullptr);
        // Three frames let the newly attached control settle before the first snapshot.
        for (int i = 0; i < 3; ++i) ui->Frame();
        for (const Change& change : changes) {
            SCOPED_TRACE(change.what);
            // Changes are not undone between iterations, so each one is compared against the state
            // the earlier ones left.
            const std::vector<std::uint64_t> before = Inputs(c);
            const std::string drawn = Drawing();
            // A frame with nothing changed: inputs that moved here would have the control drawn
            // again every frame.
            ui->Frame();
            EXPECT_EQ(Inputs(c), before) << "the inputs move while nothing changes";
            change.act(c);
            // This frame hands the change over before the drawing is taken again.
            ui->Frame();
            EXPECT_NE(Drawing(), drawn) << "the change shows nothing: the case tests nothing";
            // A drawing that changed while its inputs stayed equal is the stale picture this file
            // guards against.
            EXPECT_NE(Inputs(c), before) << "the drawing changed but its inputs did not";
        }
        TearDown();
    }

    // Changes every control takes: moved, and its record's style fields handed over again.
    static Change Moved() {
        return {"moved", [](kit::IControl* c) {
                    // Both rects are read before either is set, so each moves by (7, 5) from its
                    // own old place.
                    const kit::IRECT r = c->GetRECT().GetTranslated(7, 5);
                    const kit::IRECT t = c->GetTargetRECT().GetTranslated(7, 5);
                    c->SetTargetAndDrawRECTs(t);
                    c->SetRECT(r);
                }};
    }
    static Change Relaid(const char* what, LayoutRecord record, const std::function<void(LayoutRecord&)>& edit) {
        // The record is copied and edited when the change list is built, so a toggle such as
        // altShape flips against the original record, not against earlier changes.
        edit(record);
        // ApplyLayout is reached through a cast to Laid, so only controls that derive from Laid
        // can take a Relaid change.
        return {what, [record](kit::IControl* c) { dynamic_cast<Laid*>(c)->ApplyLayout(record); }};
    }
};

TEST_F(DrawInputsTest, SequenceStepControlsNameWhatTheyDraw) {
    // Prepared with kMode at 1, so setting it back to 0 later is a change the LED must show.
    const LayoutRecord led = DefaultRecord("step 2 led");
    Check(led, [&] { SetParam(kMode, 1); },
          {
              {"the step comes on", [&](kit::IControl*) { Published().stepEnabled[2] = true; }},
              {"the step plays", [&](kit::IControl*) { Published().stepIndex = 2; }},
              {"hovered", [&](kit::IControl* c) { Hover(c); }},
              {"steps advance by themselves", [&](kit::IControl*) { SetParam(kMode, 0); }},
              Relaid("another caption size", led, [](LayoutRecord& r) { r.size += 4; }),
              Relaid("the other shape", led, [](LayoutRecord& r) { r.altShape = !r.altShape; }),
              Moved(),
          });

    const LayoutRecord toggle = DefaultRecord("step 2 on");
    Check(toggle, [] {},
          {
              {"the step comes on", [&](kit::IControl*) { Published().stepEnabled[2] = true; }},
              Relaid("another text size", toggle, [](LayoutRecord& r) { r.size += 4; }),
              Relaid("the other shape", toggle, [](LayoutRecord& r) { r.altShape = !r.altShape; }),
              Moved(),
          });

    // The direction is changed here through SetParam, while the length control below sees the
    // direction through the published values.
    const LayoutRecord dir = DefaultRecord("step 2 direction");
    Check(dir, [] {},
          {
              {"the step comes on", [&](kit::IControl*) { Published().stepEnabled[2] = true; }},
              {"reversed", [&](kit::IControl*) { SetParam(kDirInt2, 1); }},
              {"hovered", [&](kit::IControl* c) { Hover(c); }},
              Relaid("the other shape", dir, [](LayoutRecord& r) { r.altShape = !r.altShape; }),
              Relaid("on the plate", dir, [](LayoutRecord& r) { r.onDark = !r.onDark; }),
              Moved(),
          });

    // Besides layout and published changes, the editor's scale changes to 0.73. That change is set
    // on the editor, not on the record.
    const LayoutRecord length = DefaultRecord("step 2 length");
    Check(length, [] {},
          {
              {"the step comes on", [&](kit::IControl*) { Published().stepEnabled[2] = true; }},
              {"another length plays", [&](kit::IControl*) { Published().publishedParams[kLenInt2] = 3; }},
              {"played reversed", [&](kit::IControl*) { Published().publishedParams[kDirInt2] = 1; }},
              {"steps advance by hand", [&](kit::IControl*) { SetParam(kMode, 1); }},
              {"hovered", [&](kit::IControl* c) { Hover(c); }},
              Relaid("another text size", length, [](LayoutRecord& r) { r.size += 4; }),
              Relaid("on the plate", length, [](LayoutRecord& r) { r.onDark = !r.onDark; }),
              {"another scale", [&](kit::IControl*) { ui->SetScale(0.73f); }},
              Moved(),
          });

    // The playhead over the bar, a control of its own.
    Check(
        length, [&] { Published().stepEnabled[2] = true; },
        {
            {"the step plays",
             [&](kit::IControl*) {
                 // Phase and index change in one step, with step 2 already on from the prepare.
                 // The control checked is the playhead overlay built by the KindLengthBar maker,
                 // not the bar itself.
                 Published().stepPhase = 0.25;
                 Published().stepIndex = 2;
             }},
            {"its playhead moves", [&](kit::IControl*) { Published().stepPhase = 0.6; }},
            {"played reversed", [&](kit::IControl*) { Published().publishedParams[kDirInt2] = 1; }},
            {"another length plays", [&](kit::IControl*) { Published().publishedParams[kLenInt2] = 3; }},
            Moved(),
            {"steps advance by hand", [&](kit::IControl*) { SetParam(kMode, 1); }},
        },
        FindOverlayMaker(KindLengthBar));

    // The strip follows step 1's published sums, delay and interval, and it is relaid 20 px lower
    // instead of moved.
    const LayoutRecord strip = DefaultRecord("strip");
    Check(strip, [] {},
          {
              {"a step comes on", [&](kit::IControl*) { Published().stepEnabled[1] = true; }},
              {"its interval sums differently", [&](kit::IControl*) { Published().stepSums[1] = 5; }},
              {"its delay changes", [&](kit::IControl*) { Published().stepDelayMs[1] = 333; }},
              {"its interval is another", [&](kit::IControl*) { Published().publishedParams[kInt1] = 9; }},
              {"the base plays reversed", [&](kit::IControl*) { Published().publishedParams[kDirBase] = 1; }},
              {"intervals run free", [&](kit::IControl*) { SetParam(kIntFree, 1); }},
              Relaid("laid lower", strip, [](LayoutRecord& r) { r.y += 20; }),
          });
}

TEST_F(DrawInputsTest, KnobsAndFieldsNameWhatTheyDraw) {
    // The list only gathers what AddKnob adds; Check uses the record it returns.
    std::vector<LayoutRecord> list;
    const LayoutRecord feedback = AddKnob(list, "Feedback", PageFront, 922.5f, 177, 32, kRegen, 1, 0, 140);
    // Both the parameter's own value and its published, modulated value are changes the knob must
    // show.
    Check(feedback, [] {},
          {
              {"turned", [&](kit::IControl*) { SetParam(kRegen, 0.5); }},
              {"modulated elsewhere", [&](kit::IControl*) { Published().publishedParams[kRegen] = 0.8; }},
              {"near self-oscillation", [&](kit::IControl*) { SetParam(kRegen, 0.95); }},
              {"the dub pad drives it", [&](kit::IControl*) { SetParam(kPerfXyOn, 1); }},
              Relaid("another caption", feedback, [](LayoutRecord& r) { r.captionStyle = 0; }),
              Relaid("another radius", feedback, [](LayoutRecord& r) { r.knobRadius += 4; }),
              Relaid("another skin", feedback, [](LayoutRecord& r) { r.knobSkin = 1; }),
              Moved(),
          });

    const LayoutRecord interval = DefaultRecord("Interval 2");
    Check(interval, [] {},
          {
              {"the step comes on", [&](kit::IControl*) { Published().stepEnabled[2] = true; }},
              {"another interval plays", [&](kit::IControl*) { Published().publishedParams[kInt2] = 9; }},
              {"intervals run free", [&](kit::IControl*) { SetParam(kIntFree, 1); }},
              Moved(),
          });

    // Built in a lambda so the style can be set to 1 before the record becomes const.
    const LayoutRecord depth = [] {
        std::vector<LayoutRecord> l;
        LayoutRecord r = AddKnob(l, "lane 2 depth", PageAdvanced, 1152, 675, 30, kBn2Depth, 0, 1, 120);
        r.style = 1;
        return r;
    }();
    // The lane's target is the only change checked for this knob.
    Check(depth, [] {}, {{"the lane gets a target", [&](kit::IControl*) { SetParam(kBn2Target, 1); }}});

    const LayoutRecord time = DefaultRecord("delay module");
    // Prepared in free mode. Then sync, the division and a published tempo of 97 each change what
    // the module draws.
    Check(time, [&] { SetParam(kSync, 0); },
          {
              {"another free time", [&](kit::IControl*) { SetParam(kTimeMs, 480); }},
              {"synced to the host", [&](kit::IControl*) { SetParam(kSync, 1); }},
              {"another division", [&](kit::IControl*) { SetParam(kDiv, 3); }},
              {"another tempo", [&](kit::IControl*) { Published().tempo = 97; }},
              Relaid("another text size", time, [](LayoutRecord& r) { r.size += 3; }),
              Relaid("the other shape", time, [](LayoutRecord& r) { r.altShape = !r.altShape; }),
          });

    // A plain value field on kTimeMs, made with this file's Record helper at size 18.
    const LayoutRecord field = Record("time", KindValueField, PageMain, {100, 100, 300, 46}, kTimeMs, 0, 18);
    Check(field, [&] { SetParam(kSync, 0); },
          {
              {"another time", [&](kit::IControl*) { SetParam(kTimeMs, 700); }},
              {"the host sets it", [&](kit::IControl*) { SetParam(kSync, 1); }},
              Relaid("another text size", field, [](LayoutRecord& r) { r.size += 3; }),
              Moved(),
          });
}

TEST_F(DrawInputsTest, SelectorsNameWhatTheyDraw) {
    const LayoutRecord seg = DefaultRecord("auto step");
    Check(seg, [] {},
          {
              {"another entry", [&](kit::IControl*) { SetParam(kMode, 1); }},
              Relaid("another text size", seg, [](LayoutRecord& r) { r.size += 3; }),
              Relaid("stacked", seg, [](LayoutRecord& r) { r.stacked = true; }),
              Relaid("another label", seg, [](LayoutRecord& r) { r.items[0].label += "!"; }),
              Moved(),
          });

    const LayoutRecord tabs = DefaultRecord("tabs");
    // Both changes go through SetRequestedPage: first the perform page, then the advanced one.
    Check(tabs, [] {},
          {
              {"another page", [&](kit::IControl*) { plug->SetRequestedPage(PagePerform); }},
              {"another layout", [&](kit::IControl*) { plug->SetRequestedPage(PageAdvanced); }},
              Moved(),
          });

    const LayoutRecord shape = DefaultRecord("shape");
    Check(shape, [] {},
          {
              {"another shape", [&](kit::IControl*) { SetParam(kModShape, 4); }},
              Moved(),
          });

    const LayoutRecord laneShape =
        Record("lane 1 shape", KindShapeIcons, PageAdvanced, {1260, 505, 212, 50}, kBn1Shape);
    // The lane's target and its shape are both changed by parameter.
    Check(laneShape, [] {},
          {
              {"the lane gets a target", [&](kit::IControl*) { SetParam(kBn1Target, 1); }},
              {"another shape", [&](kit::IControl*) { SetParam(kBn1Shape, 2); }},
          });

    // A PageAlways record with a hand-set rect at (10, 10).
    const LayoutRecord hood = Record("hood", KindHoodButton, PageAlways, {10, 10, 50, 50});
    Check(hood, [] {},
          {
              {"a sub-page shows", [&](kit::IControl*) { plug->SetRequestedPage(PageAdvanced); }},
              Moved(),
          });

    const LayoutRecord perform = Record("perform toggle", KindPerfToggle, PageAlways, {10, 10, 60, 60});
    Check(perform, [] {},
          {
              {"the perform page shows", [&](kit::IControl*) { plug->SetRequestedPage(PagePerform); }},
              Moved(),
          });
}

TEST_F(DrawInputsTest, PresetAndSlotControlsNameWhatTheyDraw) {
    const LayoutRecord preset = DefaultRecord("preset");
    Check(preset, [] {},
          {
              {"another preset", [&](kit::IControl*) { plug->LoadPreset(3); }},
              {"edited",
               [&](kit::IControl*) {
                   // Edits the sound without loading a preset; the preset control must still show
                   // the change.
                   plug->ApplyParamChanges(std::vector<ParamChange>{{kRegen, 0.77}});
               }},
              Moved(),
          });

    const LayoutRecord motion = DefaultRecord("motion");
    Check(motion, [] {},
          {
              {"another entry", [&](kit::IControl*) { SetParam(kModRand, 1); }},
              Relaid("another text size", motion, [](LayoutRecord& r) { r.size += 3; }),
              Moved(),
          });

    // A record whose only change is Moved.
    Check(DefaultRecord("preset next"), [] {}, {Moved()});

    const LayoutRecord slot = DefaultRecord("A");
    Check(slot, [] {},
          {
              {"stored", [&](kit::IControl*) { plug->StoreToSlot(0); }},
              {"the sound moves on", [&](kit::IControl*) { SetParam(kRegen, 0.9); }},
              Relaid("another text size", slot, [](LayoutRecord& r) { r.size += 4; }),
              Moved(),
          });

    // The recall button takes the same two changes as the slot.
    Check(DefaultRecord("recall A"), [] {},
          {
              {"stored", [&](kit::IControl*) { plug->StoreToSlot(0); }},
              {"the sound moves on", [&](kit::IControl*) { SetParam(kRegen, 0.9); }},
          });

    Check(DefaultRecord("store A"), [] {},
          {
              {"pressed", [&](kit::IControl* c) { Click(c); }},
              {"the confirmation ends", [&](kit::IControl*) { host.Advance(1.3); }},
          });
}

TEST_F(DrawInputsTest, PerformControlsNameWhatTheyDraw) {
    const LayoutRecord tap = DefaultRecord("tap");
    Check(tap, [] {},
          {
              {"off the beat", [&](kit::IControl*) { Published().beatPosition = 0.5; }},
              {"free time", [&](kit::IControl*) { SetParam(kSync, 0); }},
              {"steps advance by hand", [&](kit::IControl*) { SetParam(kMode, 1); }},
              {"pressed", [&](kit::IControl* c) { PressOn(c); }},
              Relaid("another text size", tap, [](LayoutRecord& r) { r.size += 4; }),
          });

    Check(DefaultRecord("hold"), [] {}, {{"held", [&](kit::IControl*) { SetParam(kHold, 1); }}, Moved()});

    Check(DefaultRecord("choke"), [] {},
          {
              {"choking", [&](kit::IControl*) { SetParam(kPerfChoke, 1); }},
              {"latched", [&](kit::IControl*) { SetFlag(plug->Gestures().chokeLatched, true); }},
          });

    Check(DefaultRecord("catch"), [] {}, {{"armed", [&](kit::IControl*) { SetParam(kPerfCatchArm, 1); }}});

    const LayoutRecord latch = DefaultRecord("xy latch");
    Check(latch, [] {},
          {
              Relaid("off the plate", latch, [](LayoutRecord& r) { r.onDark = !r.onDark; }),
              {"latched", [&](kit::IControl*) { SetFlag(plug->Gestures().xyLatched, true); }},
              Moved(),
          });

    Check(DefaultRecord("xy set"), [] {}, {{"the dub pad sounds", [&](kit::IControl*) { SetParam(kPerfXyOn, 1); }}});

    Check(DefaultRecord("dub pad"), [] {},
          {
              {"the filter turns", [&](kit::IControl*) { SetParam(kLpf, 2000); }},
              {"the pad sounds", [&](kit::IControl*) { SetParam(kPerfXyOn, 1); }},
              {"the host moves it", [&](kit::IControl*) { SetParam(kPerfX, 0.3); }},
              {"touched",
               [&](kit::IControl* c) {
                   // Presses at a quarter of the width and half the height, then drags to the
                   // middle and 0.4 of the height.
                   const kit::IRECT& r = c->GetRECT();
                   Press(r.L + 0.25f * r.W(), r.T + 0.5f * r.H());
                   Drag(r.L + 0.5f * r.W(), r.T + 0.4f * r.H());
               }},
              Moved(),
          });

    Check(DefaultRecord("bend ribbon"), [] {},
          {
              {"the engine bends", [&](kit::IControl*) { Published().bendSemitones = 3; }},
              {"bent", [&](kit::IControl*) { SetParam(kPerfBendOn, 1); }},
              Moved(),
          });

    const LayoutRecord loop = DefaultRecord("loop");
    Check(loop, [] {},
          {
              {"another length",
               [&](kit::IControl*) {
                   // Tick follows each plug-in call, so the change lands before Check's frame.
                   plug->SetLoopBars(4);
                   Tick();
               }},
              {"armed",
               [&](kit::IControl*) {
                   plug->PressMomentary(kPerfLoopRec);
                   Tick();
               }},
              {"its dot blinks", [&](kit::IControl*) { host.Advance(0.3); }},
              Relaid("off the plate", loop, [](LayoutRecord& r) { r.onDark = !r.onDark; }),
              Moved(),
          });
}

// What counts down as it is drawn (the SET chip's flash) or runs on the clock (a store's confirmation)
// must be drawn out and then rest: a kept drawing would leave it lit for good.
TEST_F(DrawInputsTest, FlashesAreDrawnOutAndThenRest) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // Each case names a default record and what to set before it is attached.
    const std::vector<Case> cases = {
        {"xy set", [&] { SetParam(kPerfXyOn, 1); }},
        {"store A", [] {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        // A Cairo surface, so Pixels compares real rasterised output.
        MakeSurface(Backend::kCairo);
        k.prepare();
        kit::IControl* c = Attach(k.name);
        ASSERT_NE(c, nullptr);
        // Advances the host clock by 1/60 s, runs a frame and reports whether the control was
        // among those drawn.
        auto frame = [&] {
            host.Advance(1.0 / 60);
            ui->Frame();
            const auto& drawn = ui->DrawnControls();
            return std::find(drawn.begin(), drawn.end(), c) != drawn.end();
        };
        // Three frames settle; the fourth must not draw the control.
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_FALSE(frame()) << "drawn again at rest";
        const std::vector<std::uint8_t> atRest = Pixels();
        Click(c);
        // The click must draw the control on the very next frame, with pixels that differ from the
        // rest state.
        EXPECT_TRUE(frame());
        EXPECT_NE(Pixels(), atRest) << "the flash shows nothing";
        for (int i = 0; i < 150; ++i) frame();  // 2.5 s, longer than either flash
        EXPECT_FALSE(frame()) << "never rests";
        SetParam(kPerfXyOn, 1);  // SET let the dub pad go, which dims the chip: sounding again, it is as before
        // After the flash runs out and SET is sounding again, the pixels must match the rest state
        // byte for byte.
        EXPECT_EQ(Pixels(), atRest) << "the flash never ended";
        // Pairs with the SetUp at the top of the loop.
        TearDown();
    }
}

}  // namespace

namespace {

// A whole editor on each page, audio running or not: with nothing moving, a frame draws no control again.
class FrameAtRest : public EditorTest {
protected:
    // Audio runs at 48 kHz with the clock at 10 s and the transport playing at 120 BPM. The editor
    // opens on Cairo at scale 0.72, and one frame is drawn before each test.
    void SetUp() override {
        EditorTest::SetUp();
        host.Reset(48000, 768, 2, 2, 4096);
        host.SetNow(10.0);
        host.SetTransport(true, 120, 0);
        Open(FindControlMaker, kit::IGraphics::EBackend::kCairo, 0.72f);
        g->Frame();
    }
    std::string NameOf(const kit::IControl* c) const {
        // Looks the control up in the watcher's named list; anything not listed gets a general
        // phrase.
        for (const auto& e : Watcher()->Controls())
            if (e.control == c) return e.name;
        return "a control of the page frame or the kit";
    }
};

TEST_F(FrameAtRest, NoControlIsDrawnAgainWhileNothingMoves) {
    for (int page : {PageMain, PagePerform, PageAdvanced}) {
        SCOPED_TRACE(page);
        plug->SetRequestedPage(page);
        // Ten frames of 16 ms, each with an idle call, let the page change settle.
        for (int i = 0; i < 10; ++i) {
            host.Advance(0.016);
            host.Idle();
            g->Frame();
        }
        // Five more frames must draw nothing. ADD_FAILURE is not fatal, so every control drawn on
        // every page is reported.
        for (int i = 0; i < 5; ++i) {
            host.Advance(0.016);
            host.Idle();
            g->Frame();
            for (const kit::IControl* c : g->DrawnControls()) ADD_FAILURE() << NameOf(c) << " was drawn again";
        }
    }
}

}  // namespace
