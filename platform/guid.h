#pragma once
#include <string>

namespace heron::platform {

// A new random (version 4) GUID in registry form: 38 characters, "{" + 32 upper-case hexadecimal
// digits grouped 8-4-4-4-12 by hyphens + "}". Drawn from the kernel's random source, so two
// processes writing into one folder at the same moment never pick the same name.
std::string NewGuidText();

}  // namespace heron::platform
