// Tiled images shared between editors on different threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tile_sheet.h"

namespace {

using namespace tile_sheet;
using kit::IGraphics;

// Two editors on two threads draw the frames of one image, whose tiles are decoded once for both: each
// sees whole, finished tiles.
TEST_F(TiledBitmap, TwoThreadsDrawTheSameTilesAsTheyFirstDecode) {
    const std::vector<unsigned char> png = SheetPng();
    Embed("sheet-shared.png", png);
    Embed("sheet-shared.tiles", SheetTiles(png));
    const kit::IBitmap w = whole.LoadBitmap("sheet-whole.png");
    std::vector<std::vector<uint8_t>> expected;
    for (int frame = 0; frame < kColumns * kRows; ++frame) {
        whole.Paint();
        DrawFrame(whole, w, {"", (frame % kColumns) * kCell, (frame / kColumns) * kCell, kCell, kCell, 2, 0, 1});
        expected.push_back(Pixels(whole));
    }
    std::atomic<int> ready{0};
    auto drawAll = [&](IGraphics& g, std::vector<int>& wrong) {
        const kit::IBitmap t = g.LoadBitmap("sheet-shared.png");
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();  // both start decoding together
        for (int frame = kColumns * kRows - 1; frame >= 0; --frame) {
            g.Paint();
            DrawFrame(g, t, {"", (frame % kColumns) * kCell, (frame / kColumns) * kCell, kCell, kCell, 2, 0, 1});
            if (Pixels(g) != expected[frame]) wrong.push_back(frame);
        }
    };
    IGraphics other{plug, 90, 90, 60, 1.5f};
    std::vector<int> wrongHere, wrongThere;
    std::thread there([&] { drawAll(other, wrongThere); });
    drawAll(tiled, wrongHere);
    there.join();
    EXPECT_TRUE(wrongHere.empty());
    EXPECT_TRUE(wrongThere.empty());
}

}  // namespace
