#pragma once
// Helpers for the controls' DrawInputs: a control that names everything its drawing reads keeps its last
// drawing while those inputs rest, so a frame at rest records almost nothing. A missed input leaves a
// stale picture, so every control starts from the common inputs (its rectangles, its value slots, the
// mouse-over state, the surface's scale, the layout and page, and every parameter value, which change
// only on edits and automation, named by the model's change serial where it keeps one) and adds what it
// reads besides: published audio state, its own style fields, texts.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "kit/graphics/icontrol.h"
#include "plugin/editor_model.h"

class DrawInputList {
public:
    explicit DrawInputList(std::vector<std::uint64_t>& inputs) : in(inputs) {}

    // Numbers by their bits, so any change (a NaN included) reads as one.
    DrawInputList& Add(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        in.push_back(u);
        return *this;
    }
    DrawInputList& Add(float v) { return Add(static_cast<double>(v)); }
    DrawInputList& Add(int v) {
        in.push_back(static_cast<std::uint32_t>(v));
        return *this;
    }
    DrawInputList& Add(std::uint64_t v) {
        in.push_back(v);
        return *this;
    }
    DrawInputList& Add(bool v) {
        in.push_back(v ? 1 : 0);
        return *this;
    }
    DrawInputList& Add(const kit::IRECT& r) { return Add(r.L).Add(r.T).Add(r.R).Add(r.B); }
    // A text by its length and bytes.
    DrawInputList& Add(std::string_view text);

private:
    std::vector<std::uint64_t>& in;
};

// The inputs that every editor control's drawing may read (see above).
void AddCommonDrawInputs(const kit::IControl& control, const IEditorModel& model, DrawInputList& list);
