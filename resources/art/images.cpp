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
        // The Windows program's icon group holds these too (see IconSizes).
        {"icon-48", icon(48)},
        {"icon-40", icon(40)},
        {"icon-32", icon(32)},
        {"icon-24", icon(24)},
        {"icon-20", icon(20)},
        {"icon-16", icon(16)},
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

std::vector<unsigned char> MakeIconFile(const std::vector<std::pair<int, std::vector<unsigned char>>>& pngs) {
    std::vector<unsigned char> out;
    auto put16 = [&](unsigned v) {
        out.push_back(static_cast<unsigned char>(v & 0xff));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    // ICONDIR, then one 16-byte ICONDIRENTRY per image, then the images; all little-endian.
    put16(0);
    put16(1);  // an icon (2 is a cursor)
    put16(static_cast<unsigned>(pngs.size()));
    unsigned offset = 6 + 16 * static_cast<unsigned>(pngs.size());
    for (const auto& [side, png] : pngs) {
        out.push_back(static_cast<unsigned char>(side >= 256 ? 0 : side));  // 0 means 256
        out.push_back(static_cast<unsigned char>(side >= 256 ? 0 : side));
        out.push_back(0);  // no palette
        out.push_back(0);
        put16(1);   // planes
        put16(32);  // bits per pixel
        put32(static_cast<unsigned>(png.size()));
        put32(offset);
        offset += static_cast<unsigned>(png.size());
    }
    for (const auto& entry : pngs) out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

}  // namespace art
