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

TEST(ReferenceRules, JudgeThisEngineVariant) {
    if (ref::kVariantNeedsFma && !__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no FMA";
    // The baseline instruction set, where a variant changes only what it says it changes.
    SelectLineIsa(LineIsa::kBaseline);
    std::vector<ref::StoredStream> stored;
    ASSERT_EQ(ref::ReadReference(std::string(HERON_REFERENCE_DIR) + "/engine_reference.bin", stored), "");
    const ref::Verdict verdict = ref::Judge(ref::RenderAll(), stored);
    ASSERT_EQ(verdict.error, "");
    // Either way the variant must differ from the reference, or it tests nothing.
    EXPECT_GT(verdict.LargestDifference(), 0.0) << ref::kVariantName << " computes the reference's very samples";
    if (ref::kVariantAccepted) {
        EXPECT_TRUE(verdict.Accepted()) << ref::kVariantName << " only rounds differently, but is refused:\n"
                                        << verdict.Describe();
    } else {
        EXPECT_FALSE(verdict.Accepted()) << ref::kVariantName << " is wrong, but is accepted:\n" << verdict.Describe();
    }
    std::cout << ref::kVariantName << ":\n" << verdict.Describe();
}

}  // namespace
