#pragma once
// A small plug-in with an editor for the view tests: one switch over the whole editor, an idle task that
// notes its thread and can send an edit of its own, and a component handler that notes each call's thread.
// Include before any X11 header: Xlib's macros clash with the kit's names.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/iplug_base.h"
#include "kit/graphics/icontrol.h"
#include "kit/graphics/igraphics.h"
#include "kit/vst3/kit_plug.h"
#include "tests/vst3/vst3_host.h"

namespace heron::test {

enum { kSwitch = 0, kLevel = 1, kNumViewParams = 2 };
inline constexpr int kEditorW = 160, kEditorH = 100;
inline constexpr std::uint32_t kOffColour = 0xC02010, kOnColour = 0x10C020;

inline kit::IPlugConfig ViewConfig() {
    kit::IPlugConfig config;
    config.nParams = kNumViewParams;
    config.channelIOStr = "2-2";
    config.pluginName = "View";
    config.plugHasUI = true;
    return config;
}

// One switch over the whole editor: a press flips kSwitch as a begin, perform, end; the face shows the value.
class SwitchControl final : public kit::IControl {
public:
    explicit SwitchControl(const kit::IRECT& r) : kit::IControl(r, kSwitch) {}
    void Draw(kit::IGraphics& g) override {
        const bool on = GetDelegate()->GetParam(kSwitch)->Value() >= 0.5;
        const std::uint32_t c = on ? kOnColour : kOffColour;
        g.FillRect(kit::IColor(255, (c >> 16) & 255, (c >> 8) & 255, c & 255), GetRECT());
    }
    void OnMouseDown(float, float, const kit::IMouseMod&) override {
        auto* dlg = GetDelegate();
        const double next = dlg->GetParam(kSwitch)->Value() >= 0.5 ? 0.0 : 1.0;
        dlg->BeginInformHostOfParamChangeFromUI(kSwitch);
        dlg->SendParameterValueFromUI(kSwitch, next);
        dlg->EndInformHostOfParamChangeFromUI(kSwitch);
        SetDirty(false);
    }
};

// A preset-name field along the bottom of the editor: a press opens a text entry, Enter hands its text to
// the plug-in's presetName.
inline constexpr float kNameTop = 70.f;
class NameControl final : public kit::IControl {
public:
    NameControl(const kit::IRECT& r, std::string& name) : kit::IControl(r), name_(name) { SetTextEntryLength(32); }
    void Draw(kit::IGraphics& g) override { g.FillRect(kit::IColor(255, 30, 30, 30), GetRECT()); }
    void OnMouseDown(float, float, const kit::IMouseMod&) override {
        if (kit::IGraphics* ui = GetUI()) ui->CreateTextEntry(*this, kit::IText(14.f), GetRECT());
    }
    void OnTextEntryCompletion(const char* str, int) override { name_ = str ? str : ""; }

private:
    std::string& name_;
};

class ViewPlug final : public kit::IPlug {
public:
    explicit ViewPlug(const kit::InstanceInfo& info) : kit::IPlug(info, ViewConfig()) {
        GetParam(kSwitch)->InitEnum("Switch", 0, 2);
        GetParam(kLevel)->InitDouble("Level", 0.5, 0.0, 1.0, 0.01, "");
        mMakeGraphicsFunc = [this] { return kit::MakeGraphics(*this, kEditorW, kEditorH, 60, drawScale); };
        mLayoutFunc = [this](kit::IGraphics* g) {
            g->AttachControl(new SwitchControl(g->GetBounds()));
            g->AttachControl(new NameControl(kit::IRECT(0.f, kNameTop, float(kEditorW), float(kEditorH)), presetName));
        };
    }
    void ProcessBlock(double**, double**, int) override {}
    void OnIdle() override {
        idleThread.store(std::this_thread::get_id());
        idleRuns.fetch_add(1);
        // An edit of the plug-in's own, without a begin (as a recall or tap tempo sends it).
        if (sendLoneEdit.exchange(false)) SendParameterValueFromUI(kLevel, 0.25);
    }
    void OnUIOpen() override { ++opens; }
    void OnUIClose() override { ++closes; }

    std::atomic<std::thread::id> idleThread{};
    std::atomic<int> idleRuns{0};
    std::atomic<bool> sendLoneEdit{false};
    int opens = 0, closes = 0;
    float drawScale = 1.f;   // of the next surface made
    std::string presetName;  // what the name field's entry last completed with
};

inline std::unique_ptr<kit::vst3::Plug> MakeViewPlug(kit::vst3::HostEdits& host) {
    return kit::vst3::KitPlug::Make(host,
                                    [](const kit::InstanceInfo& info) { return std::make_unique<ViewPlug>(info); });
}

// Records each call to the host with the thread it came on.
class ThreadHandler final : public HostObject<IComponentHandler> {
public:
    ~ThreadHandler() { WaitForLastRelease(); }
    struct Call {
        char kind;
        ParamID id;
        double value;
        std::thread::id thread;
    };
    tresult PLUGIN_API beginEdit(ParamID id) override { return Log({'b', id, 0, std::this_thread::get_id()}); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override {
        return Log({'p', id, v, std::this_thread::get_id()});
    }
    tresult PLUGIN_API endEdit(ParamID id) override { return Log({'e', id, 0, std::this_thread::get_id()}); }
    tresult PLUGIN_API restartComponent(int32) override { return Log({'r', 0, 0, std::this_thread::get_id()}); }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // The calls for one parameter, as "bpe" letters.
    std::string Kinds(ParamID id) {
        std::string s;
        for (const Call& c : Calls())
            if (c.kind != 'r' && c.id == id) s += c.kind;
        return s;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

private:
    tresult Log(const Call& c) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(c);
        return kResultOk;
    }
    std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace heron::test
