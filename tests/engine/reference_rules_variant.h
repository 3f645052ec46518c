#pragma once
// Which engine variant a program of the rules' own test is built from, and what the rules must say of
// it: defined by reference_rules_variant.cpp, the one file compiled for each variant, so that the check
// itself compiles once for all of them.

namespace heron::reference {

extern const char* const kVariantName;
// The variant only rounds differently (the rules must accept it); otherwise it is wrong (refused).
extern const bool kVariantAccepted;
// The variant's copy of the engine is compiled for FMA: on a processor without it the check is skipped.
extern const bool kVariantNeedsFma;

}  // namespace heron::reference
