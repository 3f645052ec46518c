// The keyboard focus of the program's drawn dialogs, on a surface without a window: the keys go through
// the dialog's FocusRing first and then, when it did not use them, to the surface, as the window does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/app/app_controls.h"

namespace kit::app {
namespace {

using kit::EVirtualKey;

// A delegate without parameters: the dialogs' controls link none.
class NoParams final : public kit::IEditorDelegate {
public:
    kit::IParam* GetParam(int) override { return nullptr; }
    const kit::IParam* GetParam(int) const override { return nullptr; }
    int NParams() const override { return 0; }
    void SendParameterValueFromUI(int, double) override {}
    void BeginInformHostOfParamChangeFromUI(int) override {}
    void EndInformHostOfParamChangeFromUI(int) override {}
};

kit::IWindowKey Key(EVirtualKey vk, bool shift = false) {
    kit::IWindowKey k;
    k.vk = vk;
    k.shift = shift;
    return k;
}
kit::IWindowKey Space() {
    kit::IWindowKey k;
    k.utf8.push_back(' ');
    return k;
}

// A small dialog in reading order: a choice, a disabled choice, another choice, then Apply, Cancel and
// OK; what its buttons and its Enter and Escape did is logged.
class SmallDialogFocus : public testing::Test {
protected:
    void SetUp() override {
        auto button = [&](float left, const char* name, bool primary = false) {
            return static_cast<PushButton*>(surface.AttachControl(new PushButton(
                kit::IRECT(left, 200, left + 80, 230), name, [this, name] { log.push_back(name); }, primary)));
        };
        first = static_cast<ChoiceBox*>(surface.AttachControl(new ChoiceBox(kit::IRECT(20, 20, 300, 50), nullptr)));
        off = static_cast<ChoiceBox*>(surface.AttachControl(new ChoiceBox(kit::IRECT(20, 60, 300, 90), nullptr)));
        second = static_cast<ChoiceBox*>(surface.AttachControl(new ChoiceBox(kit::IRECT(20, 100, 300, 130), nullptr)));
        first->SetChoices({"a", "b", "c"}, 1);
        off->SetChoices({"x"}, 0);
        off->SetDisabled(true);
        second->SetChoices({"one", "two"}, -1, "none");
        apply = button(20, "apply");
        cancel = button(120, "cancel");
        ok = button(220, "ok", true);
        for (FocusableControl* c : std::vector<FocusableControl*>{first, off, second, apply, cancel, ok}) ring.Add(c);
    }
    // As the dialog's window: the ring first, then the surface.
    void Press(const kit::IWindowKey& k) {
        if (!ring.OnKey(k) && k.vk != EVirtualKey::None) surface.OnKeyDown(k.vk, kit::IMouseMod(false, false, k.shift));
    }
    std::string FocusName() const {
        const FocusableControl* f = ring.Focused();
        if (f == first) return "first";
        if (f == off) return "off";
        if (f == second) return "second";
        if (f == apply) return "apply";
        if (f == cancel) return "cancel";
        if (f == ok) return "ok";
        return "none";
    }

    NoParams delegate;
    kit::IGraphics surface{delegate, 400, 260};
    std::vector<std::string> log;
    FocusRing ring{surface, {[this] { log.push_back("accept"); }, [this] { log.push_back("cancel-key"); }}};
    ChoiceBox *first = nullptr, *off = nullptr, *second = nullptr;
    PushButton *apply = nullptr, *cancel = nullptr, *ok = nullptr;
};

TEST_F(SmallDialogFocus, TabAndShiftTabWalkTheEnabledControlsInReadingOrderAndWrap) {
    EXPECT_EQ(FocusName(), "none") << "no focus before the first Tab";
    const struct {
        bool shift;
        const char* focus;
    } steps[] = {{false, "first"}, {false, "second"}, {false, "apply"}, {false, "cancel"},
                 {false, "ok"},    {false, "first"},  {true, "ok"},     {true, "cancel"},
                 {true, "apply"},  {true, "second"},  {true, "first"}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        Press(Key(EVirtualKey::Tab, steps[i].shift));
        EXPECT_EQ(FocusName(), steps[i].focus);
        EXPECT_EQ(static_cast<int>(first->HasFocus()) + second->HasFocus() + apply->HasFocus() + cancel->HasFocus() +
                      ok->HasFocus(),
                  1)
            << "exactly one control has the focus";
    }
    // Shift+Tab before any Tab starts at the end; a control enabled later becomes a stop.
    FocusRing fresh(surface, {});
    for (FocusableControl* c : std::vector<FocusableControl*>{first, off, second}) fresh.Add(c);
    off->SetDisabled(false);
    fresh.OnKey(Key(EVirtualKey::Tab, true));
    EXPECT_EQ(fresh.Focused(), second);
    fresh.OnKey(Key(EVirtualKey::Tab, true));
    EXPECT_EQ(fresh.Focused(), off);
    EXPECT_TRUE(log.empty());
}

// Enter runs a focused button, anywhere else the default; Escape cancels wherever the focus is.
TEST_F(SmallDialogFocus, EnterRunsTheFocusedButtonOrElseTheDefaultAndEscapeCancels) {
    const struct {
        int tabs;  // from no focus
        kit::IWindowKey key;
        const char* logged;
    } cases[] = {
        {0, Key(EVirtualKey::Return), "accept"},
        {1, Key(EVirtualKey::Return), "accept"},
        {3, Key(EVirtualKey::Return), "apply"},
        {4, Key(EVirtualKey::Return), "cancel"},
        {5, Key(EVirtualKey::Return), "ok"},
        {3, Space(), "apply"},
        {4, Space(), "cancel"},
        {0, Key(EVirtualKey::Escape), "cancel-key"},
        {3, Key(EVirtualKey::Escape), "cancel-key"},
        {2, Key(EVirtualKey::Escape), "cancel-key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, key " << static_cast<int>(c.key.vk));
        FocusRing r(surface, {[this] { log.push_back("accept"); }, [this] { log.push_back("cancel-key"); }});
        for (FocusableControl* f : std::vector<FocusableControl*>{first, off, second, apply, cancel, ok}) r.Add(f);
        for (int i = 0; i < c.tabs; ++i) r.OnKey(Key(EVirtualKey::Tab));
        log.clear();
        EXPECT_TRUE(r.OnKey(c.key));
        EXPECT_EQ(log, std::vector<std::string>{c.logged});
    }
    // Chords stay the window's (accelerators), and Space with no focus does nothing.
    kit::IWindowKey ctrlEnter = Key(EVirtualKey::Return);
    ctrlEnter.ctrl = true;
    log.clear();
    EXPECT_FALSE(ring.OnKey(ctrlEnter));
    EXPECT_FALSE(ring.OnKey(Space()));
    EXPECT_TRUE(log.empty());
}

TEST_F(SmallDialogFocus, UpDownStepAFocusedChoiceAndSpaceOpensItsListWhichTakesTheKeys) {
    Press(Key(EVirtualKey::Down));
    EXPECT_EQ(first->Selected(), 1) << "no focus: Down changes nothing";
    Press(Key(EVirtualKey::Tab));
    Press(Key(EVirtualKey::Down));
    EXPECT_EQ(first->SelectedText(), "c");
    Press(Key(EVirtualKey::Down));
    EXPECT_EQ(first->SelectedText(), "c") << "stops at the end";
    Press(Key(EVirtualKey::Up));
    Press(Key(EVirtualKey::Up));
    Press(Key(EVirtualKey::Up));
    EXPECT_EQ(first->SelectedText(), "a");

    Press(Key(EVirtualKey::Tab));
    Press(Key(EVirtualKey::Up));
    EXPECT_EQ(second->SelectedText(), "one") << "from the placeholder, either key takes the first entry";

    // Space opens the list; while it is open, the keys are the list's: Down, Down moves to "two", Escape
    // closes it without the dialog's Cancel, Enter chooses without the dialog's OK.
    Press(Space());
    ASSERT_TRUE(surface.IsPopupMenuOpen());
    Press(Key(EVirtualKey::Tab));
    EXPECT_EQ(FocusName(), "second") << "Tab does not leave an open list";
    Press(Key(EVirtualKey::Escape));
    EXPECT_FALSE(surface.IsPopupMenuOpen());
    EXPECT_TRUE(log.empty());
    Press(Space());
    ASSERT_TRUE(surface.IsPopupMenuOpen());
    Press(Key(EVirtualKey::Down));
    Press(Key(EVirtualKey::Down));
    Press(Key(EVirtualKey::Return));
    EXPECT_FALSE(surface.IsPopupMenuOpen());
    EXPECT_EQ(second->SelectedText(), "two");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(FocusName(), "second");
}

// The focused control shows a ring of the accent colour just outside it, and only that one.
TEST_F(SmallDialogFocus, TheFocusedControlShowsTheAccentRingAndTheOthersDoNot) {
    // The ring runs 3 units outside a control's top edge, 2 units wide: the pixel row just above the
    // edge minus 3 is inside it at scale 1.
    auto ringAbove = [&](const kit::IControl* c) {
        const kit::IRECT r = c->GetRECT();
        surface.Frame();
        return surface.GetPixel(static_cast<int>(r.MW()), static_cast<int>(r.T) - 3) == AppColors::Accent();
    };
    surface.Paint();
    EXPECT_FALSE(ringAbove(first));
    Press(Key(EVirtualKey::Tab));
    EXPECT_TRUE(ringAbove(first));
    for (int i = 0; i < 2; ++i) Press(Key(EVirtualKey::Tab));
    EXPECT_FALSE(ringAbove(first));
    EXPECT_TRUE(ringAbove(apply));
    // A control disabled while it has the focus shows no ring and takes no keys.
    apply->SetDisabled(true);
    EXPECT_FALSE(ringAbove(apply));
    log.clear();
    Press(Space());
    EXPECT_TRUE(log.empty());
    Press(Key(EVirtualKey::Tab));
    EXPECT_EQ(FocusName(), "cancel");
}

}  // namespace
}  // namespace kit::app
