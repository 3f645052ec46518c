#include "resources/art/images.h"

#include "resources/art/knobs.h"
#include "resources/art/pads.h"
#include "resources/art/plates.h"
#include "resources/art/wordmark.h"
#include "plugin/editor_state.h"

namespace art {

std::vector<ImageJob> AllImages() {
    auto strip = [](KnobSkin skin) { return [skin](const ArtInputs&, std::string&) { return DrawKnobStrip(skin); }; };
    auto base = [](KnobSkin skin) { return [skin](const ArtInputs&, std::string&) { return DrawKnobBase(skin); }; };
    auto plate = [](int variant, int page) {
        return [variant, page](const ArtInputs&, std::string&) { return DrawPlate(variant, page); };
    };
    auto icon = [](int size) { return [size](const ArtInputs&, std::string&) { return DrawIcon(size); }; };
    // Largest first: the generator hands the jobs to its threads in this order.
    std::vector<ImageJob> jobs = {
        {"cream-big", strip(KnobSkin::Cream), KnobCellSize(KnobSkin::Cream)},
        {"phenolic-big", strip(KnobSkin::Phenolic), KnobCellSize(KnobSkin::Phenolic)},
        {"phenolic-small", strip(KnobSkin::PhenolicSmall), KnobCellSize(KnobSkin::PhenolicSmall)},
        // The page frame's plate names: the main page shows "plate-perform", the perform page
        // "plate-surface", every other page "plate-advanced".
        {"plate-perform", plate(VariantDefault, PageMain)},
        {"plate-surface", plate(VariantDefault, PagePerform)},
        {"plate-advanced", plate(VariantDefault, PageAdvanced)},
        {"plate-perform-tall", plate(VariantTall, PageMain)},
        {"plate-surface-tall", plate(VariantTall, PagePerform)},
        {"plate-advanced-tall", plate(VariantTall, PageAdvanced)},
        {"cream-big-base", base(KnobSkin::Cream)},
        {"phenolic-big-base", base(KnobSkin::Phenolic)},
        {"phenolic-small-base", base(KnobSkin::PhenolicSmall)},
        {"wordmark", [](const ArtInputs& in, std::string& error) { return DrawWordmark(in.boldFont, error); }},
        {"icon-256", icon(256)},
        {"icon-64", icon(64)},
    };
    // Pad faces: five skins, two sizes, up and down.
    for (const char* skin : {"cream", "coral", "dark", "teal", "teal-on"}) {
        for (int form = 0; form < 4; ++form) {
            const bool tall = form & 1, down = form & 2;
            std::string name = std::string("pad-") + skin + (tall ? "-tall" : "") + (down ? "-down" : "");
            jobs.push_back({std::move(name), [skin = std::string(skin), tall, down](const ArtInputs&, std::string&) {
                                return DrawPad(skin, tall, down);
                            }});
        }
    }
    return jobs;
}

}  // namespace art
