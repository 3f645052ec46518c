#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace heron::platform {

// Unicode normalisation form C (composed), so that "e" + combining acute and the precomposed "é"
// become the same name. nullopt when the normaliser fails (the input holds an unpaired surrogate).
std::optional<std::u16string> NormalizeNfc(std::u16string_view text);

// Removes leading and trailing white space (the Unicode White_Space property: tab, line breaks,
// blank, no-break space, ideographic space ...). Every such character is in the BMP, so the test
// works unit by unit.
std::u16string TrimWhiteSpace(std::u16string_view text);

}  // namespace heron::platform
