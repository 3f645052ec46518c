#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kit/graphics/held_edit.h"

namespace {

// Records the brackets as "b<param>" and "e<param>".
class GestureLog : public kit::IEditGestures {
public:
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
        log.push_back(std::string("b").append(std::to_string(paramIdx)));
    }
    void EndInformHostOfParamChangeFromUI(int paramIdx) override {
        log.push_back(std::string("e").append(std::to_string(paramIdx)));
    }
    std::vector<std::string> log;
};

// One step on a held edit: a press with its parameters, a release, or the edit's owner going away.
struct Step {
    enum Kind { kBegin, kEnd, kDestroy } kind;
    // A vector, not an initializer_list: the array behind a braced list in the table would end with the
    // table's own initialisation.
    std::vector<int> params = {};
};

// Begin takes its parameters as a braced list, as the controls write them.
void BeginWith(kit::HeldEdit& edit, kit::IEditGestures& target, const std::vector<int>& p) {
    switch (p.size()) {
        case 0: edit.Begin(target, {}); break;
        case 1: edit.Begin(target, {p[0]}); break;
        case 2: edit.Begin(target, {p[0], p[1]}); break;
        case 3: edit.Begin(target, {p[0], p[1], p[2]}); break;
        default: edit.Begin(target, {p[0], p[1], p[2], p[3]}); break;
    }
}

TEST(HeldEdit, BeginsAndEndsPairUpHoweverAPressEnds) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> expected;
        bool openAfter;
    };
    const Case cases[] = {
        {"press and release", {{Step::kBegin, {4}}, {Step::kEnd}}, {"b4", "e4"}, false},
        {"parameters begin and end in the order given",
         {{Step::kBegin, {7, 2, 9}}, {Step::kEnd}},
         {"b7", "b2", "b9", "e7", "e2", "e9"},
         false},
        {"a release without a press sends nothing", {{Step::kEnd}}, {}, false},
        {"a second release sends nothing", {{Step::kBegin, {4}}, {Step::kEnd}, {Step::kEnd}}, {"b4", "e4"}, false},
        {"a second press ends the first edit before it begins",
         {{Step::kBegin, {4, 5}}, {Step::kBegin, {6}}},
         {"b4", "b5", "e4", "e5", "b6"},
         true},
        {"a second press of the same parameter ends it first",
         {{Step::kBegin, {4}}, {Step::kBegin, {4}}, {Step::kEnd}},
         {"b4", "e4", "b4", "e4"},
         false},
        {"the owner going away ends the open edit",
         {{Step::kBegin, {1, 3}}, {Step::kDestroy}},
         {"b1", "b3", "e1", "e3"},
         false},
        {"the owner going away after the release sends nothing",
         {{Step::kBegin, {1}}, {Step::kEnd}, {Step::kDestroy}},
         {"b1", "e1"},
         false},
        {"parameters past the third are not held",
         {{Step::kBegin, {1, 2, 3, 4}}, {Step::kEnd}},
         {"b1", "b2", "b3", "e1", "e2", "e3"},
         false},
        {"a press with no parameters holds nothing", {{Step::kBegin, {}}, {Step::kEnd}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GestureLog target;
        auto edit = std::make_unique<kit::HeldEdit>();
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::kBegin: BeginWith(*edit, target, step.params); break;
                case Step::kEnd: edit->End(); break;
                case Step::kDestroy: edit.reset(); break;
            }
        }
        EXPECT_EQ(target.log, c.expected);
        EXPECT_EQ(edit && edit->IsOpen(), c.openAfter);
    }
}

TEST(HeldEdit, HoldsExactlyTheParametersOfTheOpenEdit) {
    GestureLog target;
    kit::HeldEdit edit;
    EXPECT_FALSE(edit.Holds(0));
    edit.Begin(target, {3, 8});
    EXPECT_TRUE(edit.Holds(3));
    EXPECT_TRUE(edit.Holds(8));
    EXPECT_FALSE(edit.Holds(0));  // a zeroed slot past the held ones is not a parameter
    edit.End();
    EXPECT_FALSE(edit.Holds(3));
}

}  // namespace
