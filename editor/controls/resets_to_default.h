#pragma once
#include <utility>

#include "editor/controls/control_access.h"
#include "kit/graphics/icontrol.h"

// A control over one parameter whose double click sets its default: Base's own double click (the kit's:
// the default of every linked parameter, each as one host edit; a knob first ends its drag's edit), then
// the gesture bytes that mirror the parameter follow it (FollowGestureFlags). Holds the editor model for
// the control.
template <class Base>
class ResetsToDefault : public Base {
public:
    template <class... BaseArgs>
    explicit ResetsToDefault(IEditorModel* model, BaseArgs&&... baseArgs)
        : Base(std::forward<BaseArgs>(baseArgs)...), mModel(model) {}

    void OnMouseDblClick(float x, float y, const kit::IMouseMod& mod) override {
        Base::OnMouseDblClick(x, y, mod);
        FollowGestureFlags(*mModel, this->GetParamIdx());
    }

protected:
    IEditorModel* mModel;
};
