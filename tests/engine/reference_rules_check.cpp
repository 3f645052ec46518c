// The rules' own test: this program is built from a copy of the engine changed in one place (see
// reference_rules.cmake) and checks that the rules of reference_runs.h judge it as they must: a wrong
// change is refused, a change that only rounds differently is accepted.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/delay_voice.h"
#include "tests/engine/reference_rules_variant.h"
#include "tests/engine/reference_runs.h"

namespace {

namespace ref = heron::reference;

// Judged on the baseline instruction set and, where the processor has it, on the wider one: a variant
// changes the same code on both.
TEST(ReferenceRules, JudgeThisEngineVariant) {
    if (ref::kVariantNeedsFma && !__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no FMA";
    std::vector<ref::StoredStream> stored;
    ASSERT_EQ(ref::ReadReferenceFiles(HERON_REFERENCE_DIR, stored), "");
    std::vector<LineIsa> sets{LineIsa::kBaseline};
    if (WideLineIsaAvailable()) sets.push_back(LineIsa::kWide);
    for (const LineIsa set : sets) {
        const char* const setName = set == LineIsa::kWide ? "x86-64-v3" : "baseline";
        SCOPED_TRACE(setName);
        ASSERT_EQ(SelectLineIsa(set), set);
        const ref::Verdict verdict = ref::Judge(ref::RenderAll(), stored);
        ASSERT_EQ(verdict.error, "");
        // On the baseline set, where the unchanged engine computes the reference's very samples, the
        // variant must differ from them, or it tests nothing.
        if (set == LineIsa::kBaseline) {
            EXPECT_GT(verdict.LargestDifference(), 0.0)
                << ref::kVariantName << " computes the reference's very samples";
        }
        if (ref::kVariantAccepted) {
            EXPECT_TRUE(verdict.Accepted())
                << ref::kVariantName << " only rounds differently, but is refused on the " << setName << " set:\n"
                << verdict.Describe();
        } else {
            EXPECT_FALSE(verdict.Accepted())
                << ref::kVariantName << " is wrong, but is accepted on the " << setName << " set:\n"
                << verdict.Describe();
        }
        std::cout << ref::kVariantName << " (" << setName << "):\n" << verdict.Describe();
    }
}

}  // namespace
