#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/editor/perform_fixture.h"

namespace {

// Every sequence, perform and A/B control laid out at a degenerate size is still played and drawn: no
// division by zero reaches a parameter, and what reaches the surface is finite.
class DegenerateSizes : public PerformTest {};

TEST_F(DegenerateSizes, ControlsSurviveEmptyAndInvertedRectangles) {
    const char* names[] = {"strip",  "base led",  "step 1 on", "tap",      "hold",    "slow",        "choke",
                           "catch",  "next",      "A",         "store A",  "dub pad", "bend ribbon", "xy latch",
                           "xy set", "bend snap", "catch arm", "recall A", "loop"};
    struct Size {
        float w, h;
    } sizes[] = {{0, 0}, {-30, -20}, {1, 1}, {36, 36}, {400, 0}};
    Set(kPerfCatchArm, 1);
    Set(kMode, 1);
    for (const Size& size : sizes) {
        for (const char* name : names) {
            SCOPED_TRACE(testing::Message() << name << " " << size.w << " x " << size.h);
            MakeSurface(Backend::kRecorder);
            LayoutRecord r = DefaultRecord(name);
            r.w = size.w;
            r.h = size.h;
            kit::IControl* c = Attach(r);
            ASSERT_NE(c, nullptr);
            // Played straight, since the surface's hit test finds nothing in an empty rectangle.
            c->OnMouseDown(r.x, r.y, Touch(9));
            c->OnMouseDrag(r.x + 7, r.y - 3, 7, -3, Touch(9));
            Frame();
            c->OnMouseUp(r.x + 7, r.y - 3, Touch(9));
            Frame();
            for (int p = 0; p < kNumParams; ++p) ASSERT_TRUE(std::isfinite(Value(p))) << "parameter " << p;
            for (const auto& rec : ui->GetRecords())
                for (float a : rec.args) ASSERT_TRUE(std::isfinite(a)) << rec.op;
        }
    }
}

}  // namespace
