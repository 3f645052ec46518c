#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "graphics_fixture.h"

namespace {

using kit::IMouseMod;
using kit::IRECT;
using kit_test::LogControl;
using Events = std::vector<std::string>;

const IMouseMod kLeft(true);

class Input : public ::testing::Test {
protected:
    kit::HeadlessHost host;
    kit_test::GraphicsPlug plug{host};
    kit::IGraphics g{plug, 400, 300, 60, 1.f, kit::IGraphics::EBackend::kRecorder};

    LogControl* Add(const IRECT& r, const char* name, int param = kit::kNoParameter) {
        return static_cast<LogControl*>(g.AttachControl(std::make_unique<LogControl>(r, param, name)));
    }
};

TEST_F(Input, PressGoesToTheTopmostVisibleControlThatTakesTheMouse) {
    LogControl* below = Add(IRECT(0, 0, 200, 200), "below");
    LogControl* above = Add(IRECT(50, 50, 150, 150), "above");
    LogControl* glass = Add(IRECT(0, 0, 400, 300), "glass");
    glass->SetIgnoreMouse(true);

    g.OnMouseDown(60, 60, kLeft);
    g.OnMouseUp(60, 60, kLeft);
    EXPECT_EQ(above->events, (Events{"above:down 60,60", "above:up 60,60"}));
    EXPECT_TRUE(below->events.empty());

    above->Hide(true);
    g.OnMouseDown(60, 60, kLeft);
    EXPECT_EQ(below->events, (Events{"below:down 60,60"}));
    g.OnMouseUp(60, 60, kLeft);

    // Half-open hit rectangles: the right and bottom edges belong to the next control.
    EXPECT_EQ(g.GetMouseControl(199.9f, 10), below);
    EXPECT_EQ(g.GetMouseControl(200, 10), nullptr);
    EXPECT_EQ(g.GetMouseControl(0, 0), below);
    EXPECT_TRUE(glass->events.empty());
}

TEST_F(Input, CaptureHoldsFromPressToReleaseWhereverThePointerGoes) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    LogControl* b = Add(IRECT(100, 0, 200, 100), "b");
    g.OnMouseDown(50, 50, kLeft);
    EXPECT_TRUE(g.ControlIsCaptured(a));
    g.OnMouseDrag(150, 50, 100, 0, kLeft);
    g.OnMouseDrag(350, 250, 200, 200, kLeft);
    g.OnMouseUp(350, 250, kLeft);
    EXPECT_FALSE(g.ControlIsCaptured(a));
    EXPECT_EQ(a->events, (Events{"a:down 50,50", "a:drag 150,50", "a:drag 350,250", "a:up 350,250"}));
    EXPECT_EQ(a->drags, (std::vector<std::pair<float, float>>{{100, 0}, {200, 200}}));
    EXPECT_TRUE(b->events.empty());

    // A drag or release without a press reaches nobody.
    g.OnMouseDrag(50, 50, 1, 1, kLeft);
    g.OnMouseUp(50, 50, kLeft);
    EXPECT_EQ(a->events.size(), 4u);
}

TEST_F(Input, WheelGoesToTheControlUnderThePointer) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    g.OnMouseWheel(10, 10, IMouseMod(), 2.f);
    g.OnMouseWheel(10, 10, IMouseMod(), -0.5f);
    g.OnMouseWheel(150, 10, IMouseMod(), 1.f);
    EXPECT_FLOAT_EQ(a->wheel, 1.5f);
}

TEST_F(Input, DoubleClickWithAndWithoutTheSingleClickSetting) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a", kit_test::kCont);
    plug.GetParam(kit_test::kCont)->Set(80.0);
    host.ClearEdits();

    // Default: the second press is a double click, not captured, and sets the default as one edit.
    g.OnMouseDown(10, 10, kLeft);
    g.OnMouseUp(10, 10, kLeft);
    g.OnMouseDblClick(10, 10, kLeft);
    EXPECT_FALSE(g.ControlIsCaptured(a));
    g.OnMouseUp(10, 10, kLeft);
    EXPECT_EQ(a->events, (Events{"a:down 10,10", "a:up 10,10", "a:dbl 10,10"}));
    EXPECT_DOUBLE_EQ(plug.GetParam(kit_test::kCont)->Value(), 25.0);
    using E = kit::HeadlessHost::Edit;
    EXPECT_EQ(host.Edits(), (std::vector<E>{{E::kBegin, 0, 0}, {E::kPerform, 0, 0.25}, {E::kEnd, 0, 0}}));

    // With the setting, the second press is another press.
    a->events.clear();
    a->SetDblAsSingleClick(true);
    g.OnMouseDblClick(10, 10, kLeft);
    EXPECT_TRUE(g.ControlIsCaptured(a));
    g.OnMouseUp(10, 10, kLeft);
    EXPECT_EQ(a->events, (Events{"a:down 10,10", "a:up 10,10"}));
}

TEST_F(Input, MouseOverAndOutOnlyWhenEnabled) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    LogControl* b = Add(IRECT(100, 0, 200, 100), "b");
    g.OnMouseOver(10, 10, IMouseMod());
    EXPECT_TRUE(a->events.empty());

    g.EnableMouseOver(true);
    g.OnMouseOver(10, 10, IMouseMod());
    g.OnMouseOver(20, 10, IMouseMod());
    EXPECT_TRUE(a->GetMouseIsOver());
    g.OnMouseOver(150, 10, IMouseMod());
    EXPECT_FALSE(a->GetMouseIsOver());
    EXPECT_TRUE(b->GetMouseIsOver());
    g.OnMouseOut();
    EXPECT_EQ(a->events, (Events{"a:over 10,10", "a:out"}));
    EXPECT_EQ(b->events, (Events{"b:over 150,10", "b:out"}));
    EXPECT_FALSE(b->GetMouseIsOver());
}

TEST_F(Input, HidingDuringAPressCancelsItAndTheReleaseGoesNowhere) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    g.OnMouseDown(10, 20, kLeft);
    g.OnMouseDrag(30, 40, 20, 20, kLeft);
    a->Hide(true);
    EXPECT_FALSE(g.ControlIsCaptured(a));
    g.OnMouseUp(30, 40, kLeft);
    EXPECT_EQ(a->events, (Events{"a:down 10,20", "a:drag 30,40", "a:cancel 30,40"}));
}

TEST_F(Input, TearDownCancelsEveryCapture) {
    Events log;
    {
        kit::IGraphics h(plug, 100, 100, 60, 1.f, kit::IGraphics::EBackend::kRecorder);
        struct Watch : LogControl {
            Events* out;
            Watch(Events* o) : LogControl(IRECT(0, 0, 100, 100), kit::kNoParameter, "w"), out(o) {}
            void OnTouchCancelled(float x, float y, const IMouseMod& m) override {
                LogControl::OnTouchCancelled(x, y, m);
                out->push_back(events.back());
            }
        };
        h.AttachControl(std::make_unique<Watch>(&log));
        h.OnMouseDown(5, 5, kLeft);
    }
    EXPECT_EQ(log, (Events{"w:cancel 5,5"}));
}

TEST_F(Input, TouchesAreCapturedPerIdentifierAndMultiTouchIsPerControl) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    const IMouseMod t1(true, false, false, false, 1), t2(true, false, false, false, 2);
    g.OnMouseDown(10, 10, t1);
    g.OnMouseDown(20, 20, t2);  // a is captured and does not want multi-touch: ignored
    EXPECT_EQ(a->events, (Events{"a:down 10,10 t1"}));
    g.OnMouseUp(10, 10, t1);

    a->events.clear();
    a->SetWantsMultiTouch(true);
    g.OnMouseDown(10, 10, t1);
    g.OnMouseDown(20, 20, t2);
    EXPECT_TRUE(g.ControlIsCaptured(a, 2));
    g.OnMouseDrag(25, 25, 5, 5, t2);
    g.OnMouseUp(25, 25, t2);
    EXPECT_TRUE(g.ControlIsCaptured(a, 1));
    EXPECT_FALSE(g.ControlIsCaptured(a, 2));
    g.OnTouchCancelled(10, 10, t1);
    EXPECT_FALSE(g.ControlIsCaptured(a));
    EXPECT_EQ(a->events,
              (Events{"a:down 10,10 t1", "a:down 20,20 t2", "a:drag 25,25 t2", "a:up 25,25 t2", "a:cancel 10,10 t1"}));
}

TEST_F(Input, APressWithAStillCapturedIdentifierCancelsTheLostOne) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    LogControl* b = Add(IRECT(100, 0, 200, 100), "b");
    g.OnMouseDown(10, 10, kLeft);
    g.OnMouseDown(150, 10, kLeft);  // the release of the first press never came
    EXPECT_EQ(a->events, (Events{"a:down 10,10", "a:cancel 10,10"}));
    EXPECT_EQ(b->events, (Events{"b:down 150,10"}));
}

TEST_F(Input, NonFiniteEventCoordinatesAreIgnored) {
    LogControl* a = Add(IRECT(0, 0, 100, 100), "a");
    const float nan = std::nanf("");
    g.OnMouseDown(nan, 10, kLeft);
    g.OnMouseWheel(10, 10, IMouseMod(), nan);
    g.OnMouseDblClick(10, INFINITY, kLeft);
    EXPECT_TRUE(a->events.empty());
}

// --- Popup menu ----------------------------------------------------------------------------------------

class Menu : public Input {
protected:
    void SetUp() override {
        caller = Add(IRECT(10, 10, 110, 40), "m");
        menu.AddTitle("Colours");
        menu.AddItem("Red");
        menu.AddSeparator();
        menu.AddItem("Green", -1, kit::IPopupMenu::Item::kChecked);
        menu.AddItem("Off", -1, kit::IPopupMenu::Item::kDisabled);
    }
    void Click(int item) {
        IRECT r = g.GetPopupMenuItemBounds(item);
        ASSERT_FALSE(r.Empty()) << "item " << item << " not shown";
        g.OnMouseDown(r.MW(), r.MH(), kLeft);
        g.OnMouseUp(r.MW(), r.MH(), kLeft);
    }
    LogControl* caller = nullptr;
    kit::IPopupMenu menu;
};

TEST_F(Menu, ChosenItemIsAnsweredLaterThroughTheCaller) {
    g.CreatePopupMenu(*caller, menu, caller->GetRECT(), 7);
    EXPECT_TRUE(g.IsPopupMenuOpen());
    EXPECT_TRUE(caller->events.empty());                       // nothing answered yet
    EXPECT_GE(g.GetPopupMenuBounds().T, caller->GetRECT().B);  // below its anchor
    // Titles, separators and disabled items cannot be chosen: the menu stays open.
    Click(0);
    Click(2);
    Click(4);
    EXPECT_TRUE(g.IsPopupMenuOpen());
    Click(3);
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_EQ(caller->events, (Events{"m:menu 3 7"}));
    EXPECT_EQ(menu.GetChosenItemIdx(), 3);
}

TEST_F(Menu, DismissedByAPressOutsideEscapeOrFocusLoss) {
    LogControl* other = Add(IRECT(300, 250, 400, 300), "o");
    g.CreatePopupMenu(*caller, menu, caller->GetRECT());
    g.OnMouseDown(350, 280, kLeft);  // outside: dismisses and does not reach the control below
    EXPECT_TRUE(other->events.empty());
    g.CreatePopupMenu(*caller, menu, caller->GetRECT());
    EXPECT_TRUE(g.OnKeyDown(kit::EVirtualKey::Escape));
    g.CreatePopupMenu(*caller, menu, caller->GetRECT());
    g.OnFocusLost();
    EXPECT_EQ(caller->events, (Events{"m:menu none -1", "m:menu none -1", "m:menu none -1"}));
    EXPECT_EQ(menu.GetChosenItemIdx(), -1);
}

TEST_F(Menu, KeysMoveAndChoose) {
    g.CreatePopupMenu(*caller, menu, caller->GetRECT());
    g.OnKeyDown(kit::EVirtualKey::Down);  // first selectable: Red
    g.OnKeyDown(kit::EVirtualKey::Down);  // over the separator to Green
    g.OnKeyDown(kit::EVirtualKey::Return);
    EXPECT_EQ(caller->events, (Events{"m:menu 3 -1"}));
}

TEST_F(Menu, ALongMenuFitsTheSurfaceAndScrollsWithTheWheel) {
    kit::IPopupMenu longMenu;
    for (int i = 0; i < 40; ++i) longMenu.AddItem(("Item " + std::to_string(i)).c_str());
    g.CreatePopupMenu(*caller, longMenu, caller->GetRECT());
    const IRECT f = g.GetPopupMenuBounds();
    EXPECT_GE(f.T, 0.f);
    EXPECT_LE(f.B, 300.f);
    EXPECT_TRUE(g.GetPopupMenuItemBounds(39).Empty());
    g.OnMouseWheel(f.MW(), f.MH(), IMouseMod(), -100.f);  // down as far as it goes
    EXPECT_FALSE(g.GetPopupMenuItemBounds(39).Empty());
    EXPECT_TRUE(g.GetPopupMenuItemBounds(0).Empty());
    Click(39);
    EXPECT_EQ(caller->events, (Events{"m:menu 39 -1"}));
    // A menu whose ticked item lies below the fold opens scrolled to it.
    longMenu.CheckItem(30, true);
    g.CreatePopupMenu(*caller, longMenu, caller->GetRECT());
    EXPECT_FALSE(g.GetPopupMenuItemBounds(30).Empty());
}

// Thousands of presets: the wheel pages through a long menu and End reaches its last items (the preset
// actions) at once; a short menu still moves a row a notch.
TEST_F(Menu, TheEndsOfAVeryLongMenuAreWithinReach) {
    kit::IPopupMenu longMenu;
    longMenu.AddTitle("Factory");
    for (int i = 0; i < 5000; ++i) longMenu.AddItem(("Preset " + std::to_string(i)).c_str());
    longMenu.AddSeparator();
    longMenu.AddItem("Save As...");
    const int last = longMenu.NItems() - 1;
    g.CreatePopupMenu(*caller, longMenu, caller->GetRECT());
    const IRECT f = g.GetPopupMenuBounds();
    int notches = 0;
    while (g.GetPopupMenuItemBounds(last).Empty() && notches < 5000) {
        g.OnMouseWheel(f.MW(), f.MH(), IMouseMod(), -1.f);
        ++notches;
    }
    EXPECT_FALSE(g.GetPopupMenuItemBounds(last).Empty());
    EXPECT_LE(notches, 5000 / 5) << "the wheel must move by more than a row a notch";

    g.CreatePopupMenu(*caller, longMenu, caller->GetRECT());
    EXPECT_TRUE(g.OnKeyDown(kit::EVirtualKey::End));
    EXPECT_TRUE(g.OnKeyDown(kit::EVirtualKey::Return));
    EXPECT_EQ(caller->events, (Events{"m:menu none -1", "m:menu " + std::to_string(last) + " -1"}));
    g.CreatePopupMenu(*caller, longMenu, caller->GetRECT());
    g.OnKeyDown(kit::EVirtualKey::End);
    g.OnKeyDown(kit::EVirtualKey::Home);  // the first item that can be chosen, past the title
    g.OnKeyDown(kit::EVirtualKey::Return);
    EXPECT_EQ(caller->events.back(), "m:menu 1 -1");

    kit::IPopupMenu shortMenu;
    for (int i = 0; i < 12; ++i) shortMenu.AddItem(("Item " + std::to_string(i)).c_str());
    g.CreatePopupMenu(*caller, shortMenu, caller->GetRECT());
    ASSERT_FALSE(g.GetPopupMenuItemBounds(0).Empty());
    ASSERT_TRUE(g.GetPopupMenuItemBounds(11).Empty());
    g.OnMouseWheel(f.MW(), f.MH(), IMouseMod(), -1.f);
    EXPECT_TRUE(g.GetPopupMenuItemBounds(0).Empty());
    EXPECT_FALSE(g.GetPopupMenuItemBounds(1).Empty());
}

// A name of 200 characters ends in "…" in a menu of a bounded width, instead of stretching the menu
// over the whole window and being clipped at its edge.
TEST_F(Menu, ALongNameIsShortenedInsteadOfStretchingTheMenu) {
    kit::IGraphics wide{plug, 1536, 1024, 60, 1.f, kit::IGraphics::EBackend::kRecorder};
    auto* anchor = static_cast<LogControl*>(
        wide.AttachControl(std::make_unique<LogControl>(IRECT(10, 10, 210, 40), kit::kNoParameter, "w")));
    kit::IPopupMenu names;
    names.AddItem("Echo");
    names.AddItem(std::string(200, 'W').c_str());
    wide.CreatePopupMenu(*anchor, names, anchor->GetRECT());
    const IRECT f = wide.GetPopupMenuBounds();
    EXPECT_GE(f.W(), anchor->GetRECT().W());
    EXPECT_LE(f.W(), 500.f);
    // Still chosen by a click on its row.
    const IRECT row = wide.GetPopupMenuItemBounds(1);
    wide.OnMouseDown(row.MW(), row.MH(), kLeft);
    wide.OnMouseUp(row.MW(), row.MH(), kLeft);
    EXPECT_EQ(anchor->events, (Events{"w:menu 1 -1"}));
}

TEST_F(Menu, HidingTheCallerClosesItsMenuWithoutAnAnswer) {
    g.CreatePopupMenu(*caller, menu, caller->GetRECT());
    caller->Hide(true);
    EXPECT_FALSE(g.IsPopupMenuOpen());
    EXPECT_TRUE(caller->events.empty());
}

// A panel shrunk to fit a small screen (1536 x 1024 at 0.49 on a 1024 x 600 screen) draws its menus at the
// screen's scale: the same text size and row height in pixels as at scale 1, inside the surface, and
// a press on a row still picks that row.
TEST_F(Menu, IsDrawnAtTheScreensScaleWhateverThePanelsScale) {
    for (float scale : {0.49f, 0.72f, 1.f, 1.5f}) {
        SCOPED_TRACE(scale);
        kit::IGraphics c(plug, 1536, 1024, 60, scale, kit::IGraphics::EBackend::kRecorder);
        auto* owner = static_cast<LogControl*>(
            c.AttachControl(std::make_unique<LogControl>(IRECT(600, 20, 900, 72), kit::kNoParameter, "p")));
        kit::IPopupMenu big;
        for (int i = 0; i < 40; ++i) big.AddItem(("Preset " + std::to_string(i)).c_str());
        c.CreatePopupMenu(*owner, big, owner->GetRECT());
        c.ClearRecords();
        c.Paint();
        int texts = 0;
        for (const auto& r : c.GetRecords()) {
            if (r.op != "DrawText") continue;
            ++texts;
            EXPECT_NEAR(r.textStyle.mSize * c.GetTotalScale(), 16.f, 1e-3) << r.text;
        }
        EXPECT_GT(texts, 10);
        EXPECT_NEAR(c.GetPopupMenuRowHeight() * c.GetTotalScale(), 28.f, 1e-3);
        EXPECT_TRUE(c.GetBounds().Contains(c.GetPopupMenuBounds()));
        const int pick = c.GetPopupMenuScroll() + 2;
        const IRECT row = c.GetPopupMenuItemBounds(pick);
        c.OnMouseDown(row.MW(), row.MH(), kLeft);
        EXPECT_EQ(owner->events, (Events{"p:menu " + std::to_string(pick) + " -1"}));
    }
}

TEST_F(Menu, IsDrawnInsideTheSurface) {
    kit::IGraphics c(plug, 400, 300);
    LogControl* owner = static_cast<LogControl*>(c.AttachControl(std::make_unique<LogControl>(IRECT(0, 0, 10, 10))));
    c.CreatePopupMenu(*owner, menu, IRECT(20, 20, 120, 40));
    c.Frame();
    const IRECT f = c.GetPopupMenuBounds();
    EXPECT_EQ(c.GetPixel(int(f.MW()), int(f.B - 3)), kit::IColor(255, 250, 248, 244));
    c.WritePNG(HERON_TEST_PICTURES "popup_menu.png");
}

// --- Text entry ----------------------------------------------------------------------------------------

TEST_F(Input, TextEntryCompletesWithEnterAndKeepsWithinItsLength) {
    LogControl* a = Add(IRECT(0, 0, 100, 30), "a");
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "12345");
    EXPECT_EQ(g.GetTextEntryText(), "12345");
    g.OnKeyDown(kit::EVirtualKey::End);  // keep the pre-filled text
    g.OnTextInput("678");                // the kit's default length is 7 characters
    EXPECT_EQ(g.GetTextEntryText(), "1234567");
    g.OnKeyDown(kit::EVirtualKey::Backspace);
    g.OnTextInput("\xC3\xA9\xE2\x80\x93");  // é and –: one fits
    EXPECT_EQ(g.GetTextEntryText(), "123456\xC3\xA9");
    g.OnKeyDown(kit::EVirtualKey::Backspace);  // removes the whole two-byte character
    EXPECT_EQ(g.GetTextEntryText(), "123456");
    EXPECT_TRUE(a->events.empty());
    g.OnKeyDown(kit::EVirtualKey::Return);
    EXPECT_EQ(a->events, (Events{"a:text 123456"}));
    EXPECT_FALSE(g.IsTextEntryOpen());
}

TEST_F(Input, TextEntryPrefillAndInputAreCutOnCharacterBoundaries) {
    LogControl* a = Add(IRECT(0, 0, 100, 30), "a");
    a->SetTextEntryLength(3);
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "\xE2\x85\x94\xC2\xBD\xC2\xBExyz");
    EXPECT_EQ(g.GetTextEntryText(), "\xE2\x85\x94\xC2\xBD\xC2\xBE");
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "ab\xFF");  // invalid byte: replaced, not kept
    EXPECT_EQ(g.GetTextEntryText(), "ab\xEF\xBF\xBD");
    g.OnKeyDown(kit::EVirtualKey::End);
    g.OnKeyDown(kit::EVirtualKey::Backspace);
    g.OnTextInput(
        "\x01\x7F"
        "c\x80");  // control characters are dropped; a stray byte is one character
    EXPECT_EQ(g.GetTextEntryText(), "abc");
}

TEST_F(Input, TextEntryOpensSelectedSoTypingReplacesItAndSelectAllSelectsAgain) {
    LogControl* a = Add(IRECT(0, 0, 100, 30), "a");
    a->SetTextEntryLength(12);
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "0.725");
    EXPECT_TRUE(g.IsTextEntrySelected());
    g.OnTextInput("5");
    g.OnTextInput("0");
    EXPECT_EQ(g.GetTextEntryText(), "50");
    EXPECT_FALSE(g.IsTextEntrySelected());
    g.OnKeyDown(kit::EVirtualKey::SelectAll);
    EXPECT_TRUE(g.IsTextEntrySelected());
    g.OnKeyDown(kit::EVirtualKey::Backspace);  // a selected text goes whole
    EXPECT_EQ(g.GetTextEntryText(), "");
    g.OnTextInput("72");
    g.OnKeyDown(kit::EVirtualKey::SelectAll);
    g.OnKeyDown(kit::EVirtualKey::Right);  // a cursor key keeps the text and ends the selection
    g.OnTextInput("5");
    EXPECT_EQ(g.GetTextEntryText(), "725");
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "");
    EXPECT_FALSE(g.IsTextEntrySelected());
}

TEST_F(Input, TextEntryRefusesInputBeyondItsLengthVisiblyUntilTheNextAcceptedKey) {
    LogControl* a = Add(IRECT(10, 10, 110, 40), "a");
    a->SetTextEntryLength(3);
    const kit::IColor warning(255, 214, 64, 48);
    auto outlined = [&] {
        g.ClearRecords();
        g.Paint();
        for (const auto& r : g.GetRecords())
            if (r.op == "DrawRect" && r.color == warning) return true;
        return false;
    };
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "");
    g.OnTextInput("abcd");
    EXPECT_EQ(g.GetTextEntryText(), "abc");
    EXPECT_TRUE(g.IsTextEntryRefusing());
    EXPECT_TRUE(outlined());
    g.OnTextInput("e");  // still refused
    EXPECT_TRUE(outlined());
    g.OnKeyDown(kit::EVirtualKey::Backspace);
    EXPECT_FALSE(g.IsTextEntryRefusing());
    EXPECT_FALSE(outlined());
    g.OnTextInput("x");
    EXPECT_EQ(g.GetTextEntryText(), "abx");
    EXPECT_FALSE(outlined());
}

// A 64-character preset name typed into a narrow field: the text scrolls so its end (the caret) stays
// in view, and nothing of it is drawn beyond the field.
TEST_F(Input, TextEntryScrollsALongTextWithinItsField) {
    LogControl* a = Add(IRECT(40, 10, 240, 44), "a");
    a->SetTextEntryLength(64);
    const std::string name = "An extremely long preset name for the tape delay with many words X";
    kit::IText style(20, kit::COLOR_BLACK, "Roboto-Regular", kit::EAlign::Near);
    g.CreateTextEntry(*a, style, a->GetRECT(), "");
    g.OnTextInput(name.c_str());
    ASSERT_EQ(g.GetTextEntryText(), name.substr(0, 64));
    g.ClearRecords();
    g.Paint();
    const kit::IDrawRecord* text = nullptr;
    for (const auto& r : g.GetRecords())
        if (r.op == "DrawText") text = &r;
    ASSERT_NE(text, nullptr);
    const IRECT field = a->GetRECT();
    IRECT drawn(text->args[0], text->args[1], text->args[2], text->args[3]);
    EXPECT_TRUE(field.Contains(drawn)) << "the text's rectangle lies inside the field";
    IRECT measured = drawn;
    const float width = g.MeasureText(text->textStyle, text->text.c_str(), measured);
    EXPECT_LE(measured.L, measured.R);
    EXPECT_GE(measured.L, field.L);
    EXPECT_LE(measured.L + width, field.R);
    EXPECT_GT(text->text.size(), 5u);
    EXPECT_EQ(name.substr(0, 64).substr(64 - text->text.size()), text->text) << "the end of the text is shown";
}

// The entry's editing keys, as a table: each case opens the entry with a text (selected whole, caret at
// its end), plays its steps and checks the text, the caret and the selection (byte offsets). Steps: "<"
// and ">" Left and Right, "^" Home, "$" End, "B" Backspace, "D" Delete, "A" select-all, "S" before a key
// holds Shift for it, and "'...'" types the text between the quotes.
TEST_F(Input, TextEntryEditsAtTheCaretInWholeCharacters) {
    LogControl* a = Add(IRECT(10, 10, 390, 44), "a");
    a->SetTextEntryLength(12);
    const std::string jp = "\u65E5\u672C\u8A9E\u306E\u540D\u524D";  // 日本語の名前, 3 bytes a character
    struct Case {
        std::string start;
        const char* steps;
        std::string text;
        size_t caret, selBegin, selEnd;
    } cases[] = {
        {"Tape Echo", "$<<<<'X'", "Tape XEcho", 6, 6, 6},
        {"Tape Echo", "^D", "ape Echo", 0, 0, 0},
        {"Tape Echo", "^>>B", "Tpe Echo", 1, 1, 1},
        {"Tape Echo", "$D", "Tape Echo", 9, 9, 9},  // Delete at the end: nothing after it
        {"Tape Echo", "^B", "Tape Echo", 0, 0, 0},  // Backspace at the start
        {"abcdef", "^>S>S>'X'", "aXdef", 2, 2, 2},  // Shift+Right selects, typing replaces
        {"abcdef", "^>>S$B", "ab", 2, 2, 2},        // Shift+End to the end
        {"abcdef", "$<S^D", "f", 0, 0, 0},          // Shift+Home to the start
        {"abcdef", "^>S>S>S<", "abcdef", 2, 1, 2},  // Shift+Left takes one back
        {"abcdef", "^S>S><", "abcdef", 0, 0, 0},    // Left ends a selection at its start
        {"abcdef", "^S>S>>", "abcdef", 2, 2, 2},    // Right at its end
        {"abcdef", "A'new'", "new", 3, 3, 3},
        {"abcdef", "<", "abcdef", 0, 0, 0},  // opened selected: Left goes to its start
        {"abcdef", "", "abcdef", 6, 0, 6},
        {jp, "$<<B", "\u65E5\u672C\u8A9E\u540D\u524D", 9, 9, 9},
        {jp, "^>S>D", "\u65E5\u8A9E\u306E\u540D\u524D", 3, 3, 3},
        {"a\U0001F3B8b", "$<<B", "\U0001F3B8b", 0, 0, 0},
        {"a\U0001F3B8b", "^>D", "ab", 1, 1, 1},  // a four-byte character goes whole
        {"a\U0001F3B8b", "^>S>", "a\U0001F3B8b", 5, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.start << "\" " << c.steps);
        g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), c.start.c_str());
        bool shift = false;
        for (const char* p = c.steps; *p; ++p) {
            if (*p == 'S') {
                shift = true;
                continue;
            }
            if (*p == '\'') {
                const char* end = std::strchr(p + 1, '\'');
                g.OnTextInput(std::string(p + 1, end).c_str());
                p = end;
                continue;
            }
            const kit::EVirtualKey key = *p == '<'   ? kit::EVirtualKey::Left
                                         : *p == '>' ? kit::EVirtualKey::Right
                                         : *p == '^' ? kit::EVirtualKey::Home
                                         : *p == '$' ? kit::EVirtualKey::End
                                         : *p == 'B' ? kit::EVirtualKey::Backspace
                                         : *p == 'D' ? kit::EVirtualKey::Delete
                                                     : kit::EVirtualKey::SelectAll;
            EXPECT_TRUE(g.OnKeyDown(key, IMouseMod(false, false, shift, false)));
            shift = false;
        }
        EXPECT_EQ(g.GetTextEntryText(), c.text);
        EXPECT_EQ(g.GetTextEntryCaret(), c.caret);
        EXPECT_EQ(g.GetTextEntrySelectionBegin(), c.selBegin);
        EXPECT_EQ(g.GetTextEntrySelectionEnd(), c.selEnd);
    }
}

TEST_F(Input, TextEntryTypingIntoASelectionKeepsWithinItsLength) {
    LogControl* a = Add(IRECT(10, 10, 390, 44), "a");
    a->SetTextEntryLength(7);
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "1234567");
    g.OnKeyDown(kit::EVirtualKey::Home);
    g.OnKeyDown(kit::EVirtualKey::Right);
    g.OnKeyDown(kit::EVirtualKey::Right, IMouseMod(false, false, true, false));
    g.OnKeyDown(kit::EVirtualKey::Right, IMouseMod(false, false, true, false));
    g.OnTextInput("xyz");  // the two selected characters make room for two
    EXPECT_EQ(g.GetTextEntryText(), "1xy4567");
    EXPECT_EQ(g.GetTextEntryCaret(), 3u);
    EXPECT_TRUE(g.IsTextEntryRefusing());
}

// A press in the field puts the caret at the nearest character boundary; Shift+press and a drag select.
TEST_F(Input, TextEntryPressPlacesTheCaretAndADragSelects) {
    LogControl* a = Add(IRECT(10, 10, 390, 44), "a");
    a->SetTextEntryLength(32);
    const kit::IText style(20, kit::COLOR_BLACK, "Roboto-Regular", kit::EAlign::Near);
    g.CreateTextEntry(*a, style, a->GetRECT(), "Tape Echo");
    auto xAfter = [&](const char* prefix) {  // the entry's text starts 4 units into the field
        IRECT r = a->GetRECT();
        return 14.f + g.MeasureText(style, prefix, r);
    };
    g.OnMouseDown(xAfter("Tape") + 1.f, 27, kLeft);
    g.OnMouseUp(xAfter("Tape") + 1.f, 27, kLeft);
    EXPECT_EQ(g.GetTextEntryCaret(), 4u);
    EXPECT_FALSE(g.IsTextEntrySelected());
    g.OnMouseDown(xAfter("Tape Ec") - 1.f, 27, IMouseMod(true, false, true, false));
    EXPECT_EQ(g.GetTextEntrySelectionBegin(), 4u);
    EXPECT_EQ(g.GetTextEntrySelectionEnd(), 7u);
    g.OnMouseUp(0, 0, kLeft);
    g.OnMouseDown(xAfter("T"), 27, kLeft);
    g.OnMouseDrag(xAfter("Tap"), 27, 10, 0, kLeft);
    g.OnMouseUp(xAfter("Tap"), 27, kLeft);
    EXPECT_EQ(g.GetTextEntrySelectionBegin(), 1u);
    EXPECT_EQ(g.GetTextEntrySelectionEnd(), 3u);
    g.OnMouseDown(300, 27, kLeft);  // past the end of the text
    EXPECT_EQ(g.GetTextEntryCaret(), 9u);
    g.OnMouseDown(11, 27, kLeft);  // before its start
    EXPECT_EQ(g.GetTextEntryCaret(), 0u);
    EXPECT_TRUE(g.IsTextEntryOpen());
    EXPECT_TRUE(a->events.empty());
}

// A text wider than its field scrolls with the caret: Home shows its start, End its end, and the caret is
// drawn inside the field wherever it goes.
TEST_F(Input, TextEntryScrollingKeepsTheCaretInView) {
    LogControl* a = Add(IRECT(40, 10, 240, 44), "a");
    a->SetTextEntryLength(64);
    const std::string name = "An extremely long preset name for the tape delay with many words X";
    kit::IText style(20, kit::COLOR_BLACK, "Roboto-Regular", kit::EAlign::Near);
    g.CreateTextEntry(*a, style, a->GetRECT(), name.c_str());
    const std::string kept = name.substr(0, 64);
    struct Drawn {
        std::string text;
        float caretX;
    };
    auto drawn = [&] {
        g.ClearRecords();
        g.Paint();
        Drawn d{"", -1.f};
        for (const auto& r : g.GetRecords()) {
            if (r.op == "DrawText") d.text = r.text;
            if (r.op == "DrawLine") d.caretX = r.args[0];
        }
        return d;
    };
    const IRECT field = a->GetRECT();
    Drawn d = drawn();
    EXPECT_EQ(kept.substr(kept.size() - d.text.size()), d.text);
    g.OnKeyDown(kit::EVirtualKey::Home);
    d = drawn();
    EXPECT_EQ(kept.substr(0, d.text.size()), d.text);
    EXPECT_LT(d.text.size(), kept.size());
    EXPECT_NEAR(d.caretX, field.L + 5.f, 1.f);
    // Right through the whole text: the caret never leaves the field.
    for (size_t i = 0; i < kept.size(); ++i) {
        g.OnKeyDown(kit::EVirtualKey::Right);
        d = drawn();
        ASSERT_GT(d.caretX, field.L) << i;
        ASSERT_LT(d.caretX, field.R) << i;
        const size_t caret = g.GetTextEntryCaret();
        // The shown text holds the caret: it is a piece of the text that reaches the caret.
        const size_t at = kept.find(d.text);
        ASSERT_NE(at, std::string::npos) << i;
        ASSERT_LE(at, caret) << i;
        ASSERT_GE(at + d.text.size(), caret) << i;
    }
}

// The entry with its caret mid-text and a selection, drawn: the picture is for a person to look at; the
// caret line and the selection's fill are where the text's measure puts them.
TEST_F(Input, TextEntryDrawsItsCaretAndSelectionMidText) {
    kit::IGraphics c(plug, 400, 120);
    auto* owner = static_cast<LogControl*>(
        c.AttachControl(std::make_unique<LogControl>(IRECT(20, 20, 380, 60), kit::kNoParameter, "p")));
    owner->SetTextEntryLength(64);
    const kit::IText style(22, kit::COLOR_BLACK, "Roboto-Regular", kit::EAlign::Near);
    c.CreateTextEntry(*owner, style, owner->GetRECT(), "Warm Tape Echo");
    c.OnKeyDown(kit::EVirtualKey::Home);
    for (int i = 0; i < 4; ++i) c.OnKeyDown(kit::EVirtualKey::Right);
    c.Paint();
    IRECT r = owner->GetRECT();
    const float caretX = 24.f + c.MeasureText(style, "Warm", r) + 1.f;
    int darkest = 765;
    for (int x = int(caretX) - 1; x <= int(caretX) + 1; ++x) {
        const kit::IColor px = c.GetPixel(x, 40);
        darkest = std::min(darkest, int(px.R) + px.G + px.B);
    }
    EXPECT_LT(darkest, 200) << "a dark caret line";
    c.WritePNG(HERON_TEST_PICTURES "text_entry_caret.png");
    // A selection over "Tape": the fill behind it, between the caret's neighbours.
    c.OnKeyDown(kit::EVirtualKey::Right);
    for (int i = 0; i < 4; ++i) c.OnKeyDown(kit::EVirtualKey::Right, IMouseMod(false, false, true, false));
    c.Paint();
    r = owner->GetRECT();
    const float tapeL = 24.f + c.MeasureText(style, "Warm ", r);
    const kit::IColor fill = c.GetPixel(int(tapeL) + 2, 28);
    EXPECT_GT(fill.B, fill.G) << "the selection's violet fill";
    c.WritePNG(HERON_TEST_PICTURES "text_entry_selection.png");
}

TEST_F(Input, TextEntryCancelledByEscapeAPressOutsideOrFocusLoss) {
    LogControl* a = Add(IRECT(0, 0, 100, 30), "a");
    LogControl* b = Add(IRECT(0, 100, 100, 130), "b");
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "x");
    g.OnKeyDown(kit::EVirtualKey::Escape);
    EXPECT_FALSE(g.IsTextEntryOpen());
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "x");
    g.OnMouseDown(10, 10, kLeft);  // inside: stays open
    EXPECT_TRUE(g.IsTextEntryOpen());
    g.OnMouseDown(10, 110, kLeft);
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_TRUE(b->events.empty());
    g.CreateTextEntry(*a, kit::IText(14), a->GetRECT(), "x");
    g.OnFocusLost();
    EXPECT_FALSE(g.IsTextEntryOpen());
    EXPECT_TRUE(a->events.empty());
}

// Text that is no value keeps the prompt open with its warning outline (and changes nothing) until it
// is mended or cancelled; a value beyond the range is set to its nearest end.
TEST_F(Input, ValuePromptRefusesUnreadableTextVisiblyAndClampsToTheRange) {
    LogControl* a = Add(IRECT(10, 10, 110, 40), "a", kit_test::kCont);
    a->SetTextEntryLength(16);
    const kit::IColor warning(255, 214, 64, 48);
    auto outlined = [&] {
        g.ClearRecords();
        g.Paint();
        for (const auto& r : g.GetRecords())
            if (r.op == "DrawRect" && r.color == warning) return true;
        return false;
    };
    struct Case {
        const char* typed;
        bool open;     // still open after Enter, outlined
        double value;  // the parameter afterwards (it starts at 25)
    } cases[] = {{"abc", true, 25.0},   {"", true, 25.0},   {"nan", true, 25.0},
                 {"150", false, 100.0}, {"-7", false, 0.0}, {"40", false, 40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        plug.GetParam(kit_test::kCont)->Set(25.0);
        host.ClearEdits();
        a->PromptUserInput();
        g.OnKeyDown(kit::EVirtualKey::SelectAll);
        g.OnKeyDown(kit::EVirtualKey::Backspace);
        g.OnTextInput(c.typed);
        EXPECT_FALSE(outlined());
        EXPECT_TRUE(g.OnKeyDown(kit::EVirtualKey::Return));
        EXPECT_EQ(g.IsTextEntryOpen(), c.open);
        EXPECT_EQ(g.IsTextEntryRefusing(), c.open);
        EXPECT_EQ(outlined(), c.open);
        EXPECT_DOUBLE_EQ(plug.GetParam(kit_test::kCont)->Value(), c.value);
        EXPECT_EQ(host.Edits().empty(), c.open);
        if (!c.open) continue;
        EXPECT_EQ(g.GetTextEntryText(), c.typed);  // kept, to be mended
        g.OnTextInput("x");                        // the next accepted key ends the warning
        EXPECT_FALSE(outlined());
        g.OnKeyDown(kit::EVirtualKey::Escape);
        EXPECT_FALSE(g.IsTextEntryOpen());
        EXPECT_DOUBLE_EQ(plug.GetParam(kit_test::kCont)->Value(), 25.0);
    }
    EXPECT_TRUE(a->events.empty());
}

TEST_F(Input, ValuePromptParsesWithoutTheLocaleAndSetsTheParameterAsOneEdit) {
    LogControl* a = Add(IRECT(0, 0, 100, 30), "a", kit_test::kCont);
    LogControl* e = Add(IRECT(0, 40, 100, 70), "e", kit_test::kEnum);
    a->SetTextEntryLength(16);
    e->SetTextEntryLength(16);
    using E = kit::HeadlessHost::Edit;
    struct Case {
        LogControl* control;
        const char* typed;
        double value;  // expected value afterwards in the parameter's unit
    } cases[] = {
        {a, "40.5", 40.5}, {a, " 12,5 ms", 12.5}, {a, "+7", 7.0}, {a, "1e9", 100.0},  {a, "abc", 100.0},
        {a, "nan", 100.0}, {e, "blue", 2.0},      {e, "3", 3.0},  {e, "purple", 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        host.ClearEdits();
        int p = c.control->GetParamIdx();
        double before = plug.GetParam(p)->Value();
        c.control->PromptUserInput();
        ASSERT_TRUE(g.IsTextEntryOpen());
        EXPECT_EQ(g.GetTextEntryText(), plug.GetParam(p)->GetDisplay());
        while (!g.GetTextEntryText().empty()) g.OnKeyDown(kit::EVirtualKey::Backspace);
        g.OnTextInput(c.typed);
        g.OnKeyDown(kit::EVirtualKey::Return);
        EXPECT_DOUBLE_EQ(plug.GetParam(p)->Value(), c.value);
        if (before == c.value && c.value != 100.0) continue;
        std::vector<E> edits = host.Edits();
        if (edits.empty()) continue;  // text that does not parse changes nothing
        ASSERT_EQ(edits.size(), 3u);
        EXPECT_EQ(edits[0].kind, E::kBegin);
        EXPECT_EQ(edits[1].kind, E::kPerform);
        EXPECT_EQ(edits[2].kind, E::kEnd);
    }
    EXPECT_TRUE(a->events.empty());  // parameter entries never reach OnTextEntryCompletion
}

}  // namespace
