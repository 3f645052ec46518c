// The variant's name and expectation, from the compile definitions of its program (see
// reference_rules.cmake).
#include "tests/engine/reference_rules_variant.h"

namespace heron::reference {

const char* const kVariantName = HERON_VARIANT;
const bool kVariantAccepted = HERON_VARIANT_ACCEPTED != 0;
const bool kVariantNeedsFma = HERON_VARIANT_NEEDS_FMA != 0;

}  // namespace heron::reference
