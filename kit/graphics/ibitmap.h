#pragma once
#include <memory>
#include <string>

namespace kit {

// A decoded image, shared: every IBitmap loaded from the same resource name points at one decoded copy
// that lives as long as the process (decoding a large sprite once per editor opening would stall it).
// Copies are cheap. An empty bitmap (W() == 0) stands for a name that had no image; drawing it does
// nothing.
//
// One bitmap pixel is one design unit when drawn 1:1 (DrawBitmap); the surface's pixel scale then maps it
// like every other drawing. A bitmap may hold N frames of equal size, stacked vertically or side by side.
class IBitmap {
public:
    // The decoded pixels; defined by the drawing layer.
    struct Image;

    IBitmap() = default;
    IBitmap(std::shared_ptr<const Image> image, int nFrames, bool framesAreHorizontal, std::string name);

    // Whole image in pixels; 0 for an empty bitmap.
    int W() const;
    int H() const;
    int N() const { return mN; }
    bool GetFramesAreHorizontal() const { return mFramesAreHorizontal; }
    // One frame's size.
    int FW() const { return mFramesAreHorizontal ? W() / mN : W(); }
    int FH() const { return mFramesAreHorizontal ? H() : H() / mN; }
    bool IsValid() const { return W() > 0 && H() > 0; }
    const std::string& GetResourceName() const { return mName; }

    const std::shared_ptr<const Image>& GetImage() const { return mImage; }

private:
    std::shared_ptr<const Image> mImage;
    int mN = 1;
    bool mFramesAreHorizontal = false;
    std::string mName;
};

// Called when the module that drew is about to be unloaded, since a module's heap outlives its unloading
// on some systems: drops the process's decoded images (an image that a live surface still holds stays with
// it; a later draw decodes it again) and, where Cairo and FreeType are linked into the module (Windows)
// and no surface is left, the fonts and Cairo's caches.
void ReleaseModuleGraphics();

}  // namespace kit
