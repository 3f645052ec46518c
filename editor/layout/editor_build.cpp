#include "editor/layout/editor_build.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "editor/controls/control_access.h"
#include "editor/controls/foundation.h"
#include "editor/controls/value_texts.h"
#include "editor/layout/body.h"
#include "editor/layout_data/layout_variants.h"
#include "engine/params.h"
#include "platform/monitor.h"
#include "plugin/kestrel.h"

namespace {

// Pads a control draws beyond its hit rectangle, by kind: pads their glow, knobs their ticks and live dot,
// length bars their markers, LEDs their halo.
float DrawPad(int kind) {
    switch (kind) {
        case KindTapPad:
        case KindHoldPad:
        case KindSlowPad:
        case KindPerfPad: return 16.0f;
        case KindKnob:
        case KindIntervalKnob: return 26.0f;
        case KindLengthBar: return 6.0f;
        case KindStepLed: return 12.0f;
        default: return 0.0f;
    }
}

void SetHitRect(kit::IControl* c, const kit::IRECT& r) { c->SetTargetRECT(r); }

// The record page of a control the layout has no record for: shown on no page.
constexpr int kNoRecord = -1;

}  // namespace

LayoutWatcher::LayoutWatcher(IEditorModel* model, Body* bodyControl, std::vector<Entry> entries)
    : kit::IControl(kit::IRECT()), mModel(model), body(bodyControl), controls(std::move(entries)) {
    SetIgnoreMouse(true);
    // NaN margins never compare equal, so the first frame always lays out and hands out the records.
    lastSpec.marginX = std::numeric_limits<float>::quiet_NaN();
    lastSpec.marginY = std::numeric_limits<float>::quiet_NaN();
}

LayoutWatcher::~LayoutWatcher() {
    if (kit::IGraphics* ui = GetUI()) ui->SetViewsAhead(nullptr);
}

void LayoutWatcher::OnInit() {
    if (kit::IGraphics* ui = GetUI()) ui->SetViewsAhead(this);
}

bool LayoutWatcher::ShownInViewAhead(int view, const kit::IControl& control) const {
    if (view < 0 || view >= NViewsAhead()) return !control.IsHidden();
    for (const auto& [c, page] : recordPages)
        if (c == &control) return page != kNoRecord && IsVisibleOn(page, otherPages[size_t(view)]);
    return !control.IsHidden();  // not laid out by page: the panel, the page frame
}

void LayoutWatcher::EnterViewAhead(int view) {
    if (view >= 0 && view < NViewsAhead()) DrawPageAhead(*mModel, otherPages[size_t(view)]);
}

void LayoutWatcher::LeaveViewAhead() { DrawPageAhead(*mModel, -1); }

kit::IControl* LayoutWatcher::Find(const std::string& name) const {
    for (const Entry& e : controls)
        if (e.name == name) return e.control;
    return nullptr;
}

bool LayoutWatcher::IsDirty() {
    const LayoutSpec spec = mModel->GetLayoutSpec();
    const int page = EffectivePage(spec.variant, mModel->RequestedPage());
    if (page == lastPage && spec == lastSpec) return false;
    const bool specChanged = !(spec == lastSpec);
    lastPage = page;
    lastSpec = spec;
    ++passes;
    if (specChanged) ++specPasses;

    const float W = CanvasWidth(spec.variant) + spec.extraWidth + 2.0f * spec.marginX;
    const float H = FrameHeight(spec) + spec.extraHeight + 2.0f * spec.marginY;
    if (body) body->SetTargetAndDrawRECTs(kit::IRECT(0, 0, W, H));

    const std::vector<LayoutRecord> records = BuildLayout(spec);
    // The layout's other pages, each by the page it shows (the likeliest first), and what decides which
    // controls each shows, as the pass below decides it for this one.
    otherPages.clear();
    for (int requested : {PageMain, PagePerform, PageAdvanced, PageMotion, PageOut, PageTone}) {
        const int p = EffectivePage(spec.variant, requested);
        if (p != page && std::find(otherPages.begin(), otherPages.end(), p) == otherPages.end())
            otherPages.push_back(p);
    }
    recordPages.clear();
    const bool narrow = spec.variant == VariantPhone || spec.variant == VariantFold || spec.variant == VariantBook;
    for (const Entry& e : controls) {
        kit::IControl* c = e.control;
        const LayoutRecord* r = nullptr;
        for (const LayoutRecord& rec : records)
            if (rec.name == e.name && !IsBodyKind(rec.kind)) r = &rec;
        const bool shown = r && IsVisibleOn(r->page, page);
        recordPages.emplace_back(c, r ? r->page : kNoRecord);
        c->Hide(!shown);
        if (!r) continue;
        if (specChanged) {
            if (Laid* laid = dynamic_cast<Laid*>(c)) laid->ApplyLayout(*r);
        }
        const float L = r->x, T = r->y, R = r->x + r->w, B = r->y + r->h;
        const float pad = DrawPad(r->kind);
        c->SetTargetAndDrawRECTs(kit::IRECT(L - pad, T - pad, R + pad, B + pad));
        if (pad != 0.0f) SetHitRect(c, kit::IRECT(L, T, R, B));
        if (narrow && r->kind == KindStepToggle) SetHitRect(c, kit::IRECT(L - 2, T - 13, R + 8, B + 13));
        if (r->kind == KindDirToggle) {
            if (narrow) {
                SetHitRect(c, kit::IRECT(L - 8, T - 6, R + 8, B + 6));
            } else {
                SetHitRect(c, kit::IRECT(r->altShape ? L : L - 4, T - 10, R + 4, B + 10));
            }
        }
        if (narrow && T < spec.marginY + 20.0f &&
            (r->kind == KindPresetPrev || r->kind == KindPresetMenu || r->kind == KindPresetNext))
            SetHitRect(c, kit::IRECT(L, T - 10, R, B + 10));
        // A control that moved under a still pointer must not keep its hover look.
        if (c->GetMouseIsOver()) c->OnMouseOut();
    }
    if (GetUI()) GetUI()->SetAllControlsDirty();
    return false;
}

void BuildEditor(kit::IGraphics* g, IEditorModel* model, ControlMaker (*findMaker)(int kind),
                 ControlMaker (*findOverlay)(int kind)) {
    if (!g || !model) return;
    // A font that fails to load falls back to the kit's own; nothing to report.
    g->LoadFont(kFontBold, "Jost-Bold.ttf");
    g->LoadFont(kFontSemiBold, "Jost-SemiBold.ttf");
    g->LoadFont(kFontMedium, "Jost-Medium.ttf");
    g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    const kit::IColor background(255, 20, 18, 17);
    g->SetBackgroundColor(background);
    g->AttachPanelBackground(background);
    g->EnableMouseOver(true);

    auto* body = static_cast<Body*>(
        g->AttachControl(std::make_unique<Body>(kit::IRECT(0, 0, kCanvasWidth, kCanvasHeight), model)));

    std::vector<LayoutWatcher::Entry> created;
    std::set<std::string> names;
    for (int variant : {VariantDefault, VariantPhone, VariantCompact, VariantDual, VariantStrip}) {
        LayoutSpec spec;
        spec.variant = variant;
        for (const LayoutRecord& r : BuildLayout(spec)) {
            if (IsBodyKind(r.kind) || names.count(r.name)) continue;
            const ControlMaker make = findMaker ? findMaker(r.kind) : nullptr;
            if (!make) continue;
            std::unique_ptr<kit::IControl> control = make(r, model);
            if (!control) continue;
            names.insert(r.name);
            created.push_back({r.name, g->AttachControl(std::move(control), kit::kNoTag, "")});
            const ControlMaker overlay = findOverlay ? findOverlay(r.kind) : nullptr;
            if (std::unique_ptr<kit::IControl> over = overlay ? overlay(r, model) : nullptr)
                created.push_back({r.name, g->AttachControl(std::move(over), kit::kNoTag, "")});
        }
    }
    g->AttachControl(std::make_unique<LayoutWatcher>(model, body, std::move(created)));
}

kit::IGraphics* MakeEditorGraphics(kit::IEditorDelegate& plug) {
    float scale = Kestrel::kDefaultEditorScale;
    heron::platform::MonitorInfo info;
    if (heron::platform::MonitorUnderPointer(info) && info.dpiX > 0 && info.dpiY > 0) {
        scale = Kestrel::FitEditorScale(static_cast<float>(info.width) * 96.0f / info.dpiX,
                                        static_cast<float>(info.height) * 96.0f / info.dpiY);
    }
    return kit::MakeGraphics(plug, kCanvasWidth, kCanvasHeight, 60, scale);
}

void InstallEditorHooks(Kestrel& plug) {
    Kestrel* p = &plug;
    plug.mMakeGraphicsFunc = [p] { return MakeEditorGraphics(*p); };
    plug.mLayoutFunc = [p](kit::IGraphics* g) { BuildEditor(g, p); };
    // A host's lists and automation lanes show and read values as the editor's knobs and prompts do.
    // Lists with texts of their own keep them (the parameter's entries, which the host's list shows);
    // the interval lists show their intervals as the editor names them.
    plug.mValueTextFunc = [](int param, double value) {
        if (param < 0 || param >= kNumParams) return std::string();
        const ParamDef& def = GetParamDef(param);
        if (def.kind != ParamContinuous && def.labels) return std::string();
        return FormatParamValue(param, value);
    };
    plug.mParseValueFunc = [](int param, const std::string& text, double& value) {
        return ParsePromptValue(param, text, value);
    };
}
