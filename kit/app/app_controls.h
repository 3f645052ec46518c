#pragma once
// The few controls the standalone program's own surfaces need: its menu bar, the About box and the
// preferences dialog. Drawn with the kit like the editor, in the dark grey of a device's back panel.
#include <functional>
#include <string>
#include <vector>

#include "kit/graphics/igraphics.h"

namespace heron::app {

// Colours of the program's own surfaces.
struct AppColors {
    static kit::IColor Background() { return kit::IColor(255, 38, 40, 44); }
    static kit::IColor Bar() { return kit::IColor(255, 30, 31, 34); }
    static kit::IColor Text() { return kit::IColor(255, 232, 230, 225); }
    static kit::IColor DimText() { return kit::IColor(255, 160, 158, 152); }
    static kit::IColor Field() { return kit::IColor(255, 54, 57, 63); }
    static kit::IColor Border() { return kit::IColor(255, 84, 88, 97); }
    static kit::IColor Hover() { return kit::IColor(255, 66, 70, 78); }
    static kit::IColor Accent() { return kit::IColor(255, 214, 128, 58); }
};

// A line of text.
class TextLabel final : public kit::IControl {
public:
    TextLabel(const kit::IRECT& bounds, std::string text, const kit::IText& style);
    void Draw(kit::IGraphics& g) override;
    void SetText(std::string text);
    const std::string& GetText() const { return text_; }

private:
    std::string text_;
    kit::IText style_;
};

// A button that runs its action on a release over it.
class PushButton final : public kit::IControl {
public:
    PushButton(const kit::IRECT& bounds, std::string label, std::function<void()> action, bool primary = false);
    void Draw(kit::IGraphics& g) override;
    void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const kit::IMouseMod& mod) override;
    void OnTouchCancelled(float x, float y, const kit::IMouseMod& mod) override;

private:
    std::string label_;
    std::function<void()> action_;
    bool primary_;
    bool pressed_ = false;
};

// A field showing one of a list of choices; a press opens the list as a popup menu.
class ChoiceBox final : public kit::IControl {
public:
    ChoiceBox(const kit::IRECT& bounds, std::function<void(int index)> onChoose);
    void Draw(kit::IGraphics& g) override;
    void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
    void OnPopupMenuSelection(kit::IPopupMenu* menu, int valIdx) override;

    // The choices and the one shown (-1 shows `placeholder`).
    void SetChoices(std::vector<std::string> choices, int selected, std::string placeholder = "");
    int Selected() const { return selected_; }
    const std::vector<std::string>& Choices() const { return choices_; }
    std::string SelectedText() const;
    // What a press does, for tests that drive the dialog without a pointer.
    void Choose(int index);

private:
    std::vector<std::string> choices_;
    std::string placeholder_;
    int selected_ = -1;
    std::function<void(int)> onChoose_;
    kit::IPopupMenu menu_;
};

// One title of the menu bar ("File"); a press runs its action with the title's bounds.
class MenuBarTitle final : public kit::IControl {
public:
    MenuBarTitle(const kit::IRECT& bounds, std::string title, std::function<void(const kit::IRECT&)> onOpen);
    void Draw(kit::IGraphics& g) override;
    void OnMouseDown(float x, float y, const kit::IMouseMod& mod) override;
    void SetOpen(bool open);

private:
    std::string title_;
    std::function<void(const kit::IRECT&)> onOpen_;
    bool open_ = false;
};

// An invisible control that owns a popup menu shown on another surface than the one that asked for it
// (the menu bar's menus drop into the editor's surface) and passes the answer on.
class MenuAnchor final : public kit::IControl {
public:
    MenuAnchor();
    void Draw(kit::IGraphics&) override {}
    void OnPopupMenuSelection(kit::IPopupMenu* menu, int valIdx) override;
    // Shows menu below bounds (design units of the anchor's surface); onAnswer gets the chosen item's
    // index, or -1 when the menu was dismissed.
    void Show(kit::IPopupMenu& menu, const kit::IRECT& bounds, std::function<void(int)> onAnswer);

private:
    std::function<void(int)> onAnswer_;
};

} // namespace heron::app
