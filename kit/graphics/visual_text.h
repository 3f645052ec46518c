#pragma once
// Right-to-left text for drawing: the kit draws a text's characters one after the other from the left, so
// Hebrew and Arabic are put into the order in which they are seen first, and Arabic letters into their
// joined forms.
#include <string>
#include <string_view>

namespace kit {

// The text (valid UTF-8) in visual order, left to right: the direction of each run by a simplified form
// of the Unicode bidirectional algorithm (the paragraph's direction from its first strong character;
// blanks and punctuation between two runs of one direction take it, elsewhere the paragraph's; numbers
// keep their order; brackets in a right-to-left run mirrored), with each Arabic letter in the
// presentation form its neighbours call for (isolated, final, initial or medial; lam with alef as one
// ligature). A text without right-to-left characters comes back unchanged.
std::string VisualText(std::string_view text);

}  // namespace kit
