#include "editor/controls/draw_inputs.h"

#include <algorithm>

#include "editor/controls/control_access.h"
#include "kit/graphics/igraphics.h"

DrawInputList& DrawInputList::Add(std::string_view text) {
    in.push_back(text.size());
    for (std::size_t i = 0; i < text.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, std::min<std::size_t>(8, text.size() - i));
        in.push_back(word);
    }
    return *this;
}

namespace {

// The parameters' values as one drawing found them: every control names them all, and reading them
// once per drawing instead of once per control keeps a frame at rest cheap. A model that counts its
// parameters' changes gives one number for all of them (any change, from any thread, redraws every
// control, as a changed value among all the values would).
struct ParamSnapshot {
    const IEditorModel* model = nullptr;
    std::uint64_t drawing = 0;
    bool counted = false;
    std::uint64_t serial = 0;
    double values[kNumParams] = {};
};

}  // namespace

void AddCommonDrawInputs(const kit::IControl& control, const IEditorModel& model, DrawInputList& list) {
    list.Add(control.GetRECT()).Add(control.GetTargetRECT());
    list.Add(control.GetMouseIsOver()).Add(control.IsDisabled());
    list.Add(control.NVals());
    for (int i = 0; i < control.NVals(); ++i) list.Add(control.GetParamIdx(i)).Add(control.GetValue(i));
    if (const kit::IGraphics* ui = control.GetUI()) list.Add(ui->GetDrawScale()).Add(ui->GetScreenScale());
    const LayoutSpec& spec = model.GetLayoutSpec();
    list.Add(spec.variant).Add(spec.marginX).Add(spec.marginY).Add(spec.extraHeight).Add(spec.panelHeight);
    list.Add(spec.extraWidth).Add(model.RequestedPage());
    const kit::IGraphics* ui = control.GetUI();
    if (!ui || !ui->IsDrawing()) {
        for (int i = 0; i < kNumParams; ++i) list.Add(ParamValue(model, i));
        return;
    }
    thread_local ParamSnapshot snapshot;
    if (snapshot.model != &model || snapshot.drawing != ui->DrawSerial()) {
        snapshot.model = &model;
        snapshot.drawing = ui->DrawSerial();
        snapshot.counted = model.ParamChangeSerial(snapshot.serial);
        if (!snapshot.counted)
            for (int i = 0; i < kNumParams; ++i) snapshot.values[i] = ParamValue(model, i);
    }
    if (snapshot.counted) {
        // Tagged, so that it never equals a list of values of the same layout.
        list.Add(true).Add(snapshot.serial);
        return;
    }
    for (double v : snapshot.values) list.Add(v);
}
