/*
 * Supplies the plug-in and the control that the graphics tests attach to an IGraphics surface.
 * GraphicsPlug is built from a HeadlessHost's info and declares three parameters. LogControl is
 * bound to one of those parameters or to none, and turns each input callback into a "name:event"
 * string in its public events vector, so a test can compare the whole sequence at once. Drag
 * deltas and wheel amounts are also kept apart for numeric checks. Tests read and clear these
 * public fields directly between steps.
 */
#pragma once
// A small plug-in and a recording control for the drawing layer's tests.
#include <string>
#include <vector>

#include "kit/core/headless_host.h"
#include "kit/graphics/igraphics.h"

namespace kit_test {

// kNParams equals the count of the entries before it and sizes the config, so a new parameter goes
// before it.
enum : int { kCont = 0, kEnum = 1, kInt = 2, kNParams = 3 };

// Three parameters: a continuous one (0..100, default 25), a list of four entries (default 1) and an
// integer (0..10, default 5). Parameter changes are counted.
class GraphicsPlug : public kit::IPlug {
public:
    // Config() is static so it can run in the base-class initializer; the parameters are
    // initialised only after the base exists with kNParams slots.
    explicit GraphicsPlug(kit::HeadlessHost& host) : kit::IPlug(host.Info(), Config()) {
        GetParam(kCont)->InitDouble("Cont", 25.0, 0.0, 100.0, 0.0);
        GetParam(kEnum)->InitEnum("Enum", 1, 4);
        const char* names[] = {"red", "green", "blue", "grey"};
        // Indices 0..3 match the four entries given to InitEnum.
        for (int i = 0; i < 4; ++i) GetParam(kEnum)->SetDisplayText(i, names[i]);
        GetParam(kInt)->InitInt("Int", 5, 0, 10);
    }
    void ProcessBlock(double**, double**, int) override {}
    using kit::IPlug::OnParamChange;  // the overload with the source stays visible
    // Only this one-argument overload counts, so changes reached through the overload with the
    // source are not counted here.
    void OnParamChange(int) override { ++changes; }
    int changes = 0;

private:
    static kit::IPlugConfig Config() {
        kit::IPlugConfig c;
        c.nParams = kNParams;
        return c;
    }
};

// Logs every event it gets, as text, and fills its rectangle when drawn.
class LogControl : public kit::IControl {
public:
    explicit LogControl(const kit::IRECT& r, int param = kit::kNoParameter, std::string name = "c")
        : kit::IControl(r, param), mName(std::move(name)) {}

    void OnMouseDown(float x, float y, const kit::IMouseMod& m) override { Log("down", x, y, m); }
    void OnMouseUp(float x, float y, const kit::IMouseMod& m) override { Log("up", x, y, m); }
    void OnMouseDrag(float x, float y, float dx, float dy, const kit::IMouseMod& m) override {
        Log("drag", x, y, m);
        drags.push_back({dx, dy});
    }
    void OnMouseDblClick(float x, float y, const kit::IMouseMod& m) override {
        Log("dbl", x, y, m);
        // The base call keeps the default double-click behaviour, which the tests show resetting
        // the parameter to its default as one edit.
        kit::IControl::OnMouseDblClick(x, y, m);
    }
    void OnMouseWheel(float x, float y, const kit::IMouseMod& m, float d) override {
        Log("wheel", x, y, m);
        wheel += d;
    }
    void OnMouseOver(float x, float y, const kit::IMouseMod& m) override {
        // Logged only while not yet marked as under the pointer, so repeated moves over the
        // control log a single "over".
        if (!GetMouseIsOver()) Log("over", x, y, m);
        kit::IControl::OnMouseOver(x, y, m);
    }
    void OnMouseOut() override {
        events.push_back(mName + ":out");
        kit::IControl::OnMouseOut();
    }
    void OnTouchCancelled(float x, float y, const kit::IMouseMod& m) override { Log("cancel", x, y, m); }
    void OnPopupMenuSelection(kit::IPopupMenu* menu, int valIdx) override {
        // A null menu means it was dismissed, giving e.g. "m:menu none -1".
        events.push_back(mName + ":menu " + (menu ? std::to_string(menu->GetChosenItemIdx()) : "none") + " " +
                         std::to_string(valIdx));
    }
    void OnTextEntryCompletion(const char* str, int) override { events.push_back(mName + ":text " + str); }
    void Draw(kit::IGraphics& g) override { g.FillRect(mColor, mRECT); }

    void Log(const char* what, float x, float y, const kit::IMouseMod& m) {
        // Coordinates are truncated to int, and a nonzero touch id is appended, e.g. "a:down 10,10
        // t1".
        events.push_back(mName + ":" + what + " " + std::to_string(int(x)) + "," + std::to_string(int(y)) +
                         (m.touchID ? " t" + std::to_string(m.touchID) : ""));
    }
    void SetColor(const kit::IColor& c) { mColor = c; }

    std::vector<std::string> events;
    std::vector<std::pair<float, float>> drags;
    float wheel = 0.f;

private:
    std::string mName;
    kit::IColor mColor = kit::IColor(255, 200, 0, 0);
};

}  // namespace kit_test
