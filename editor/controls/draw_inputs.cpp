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

void AddCommonDrawInputs(const kit::IControl& control, const IEditorModel& model, DrawInputList& list) {
    list.Add(control.GetRECT()).Add(control.GetTargetRECT());
    list.Add(control.GetMouseIsOver()).Add(control.IsDisabled());
    list.Add(control.NVals());
    for (int i = 0; i < control.NVals(); ++i) list.Add(control.GetParamIdx(i)).Add(control.GetValue(i));
    if (const kit::IGraphics* ui = control.GetUI()) list.Add(ui->GetDrawScale()).Add(ui->GetScreenScale());
    const LayoutSpec& spec = model.GetLayoutSpec();
    list.Add(spec.variant).Add(spec.marginX).Add(spec.marginY).Add(spec.extraHeight).Add(spec.panelHeight);
    list.Add(spec.extraWidth).Add(model.RequestedPage());
    // A model that counts its parameters' changes gives one number for all of them: any change, from any
    // thread, redraws every control, as a changed value among all the values would.
    std::uint64_t serial = 0;
    if (model.ParamChangeSerial(serial)) {
        list.Add(true).Add(serial);  // tagged, so that it never equals a list of values of the same layout
        return;
    }
    for (int i = 0; i < kNumParams; ++i) list.Add(ParamValue(model, i));
}
