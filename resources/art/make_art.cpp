// Draws every image of the editor into a folder as PNG files named as the editor looks them up
// ("cream-big.png", "plate-surface.png", ...), the filmstrips also as tile sets ("cream-big.tiles").
// Run at build time:
//
//     heron_make_art OUT_DIR JOST_BOLD_TTF
//
// The output depends on nothing but this program and the font: no clock, no randomness, no system fonts.

#include "resources/art/art.h"
#include "resources/art/images.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <chrono>
#include <cstdlib>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT_DIR JOST_BOLD_TTF\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    art::ArtInputs inputs{argv[2]};
    const std::vector<art::ImageJob> jobs = art::AllImages();

    // The images are independent; the big ones take most of the time, so hand them out largest first
    // (the list is in that order) to a few threads.
    // HERON_ART_TIMING=1 reports the time each image takes.
    const bool timing = std::getenv("HERON_ART_TIMING") != nullptr;
    std::atomic<size_t> next{0};
    std::mutex errorsMutex;
    std::vector<std::string> errors;
    // The icon images, kept for the icon file written after them.
    std::vector<std::pair<int, std::vector<unsigned char>>> icons;
    auto worker = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            std::string error;
            const auto t0 = std::chrono::steady_clock::now();
            cairo_surface_t* image = jobs[i].draw(inputs, error);
            const auto t1 = std::chrono::steady_clock::now();
            if (image && error.empty()) {
                const std::vector<unsigned char> png = art::EncodePng(image);
                const std::string path = outDir + "/" + jobs[i].name;
                error = png.empty() ? path + ".png: cannot encode the image" : art::WriteFile(png, path + ".png");
                if (error.empty() && jobs[i].tile > 0) {
                    error = art::WriteTileSet(png, jobs[i].tile, path + ".tiles");
                }
                for (int side : art::kIconSizes) {
                    if (error.empty() && jobs[i].name == "icon-" + std::to_string(side)) {
                        std::lock_guard<std::mutex> lock(errorsMutex);
                        icons.emplace_back(side, png);
                    }
                }
            }
            if (timing) {
                const auto t2 = std::chrono::steady_clock::now();
                std::fprintf(stderr, "%-24s draw %6.1f ms, write %6.1f ms\n", jobs[i].name.c_str(),
                             std::chrono::duration<double, std::milli>(t1 - t0).count(),
                             std::chrono::duration<double, std::milli>(t2 - t1).count());
            }
            if (image) {
                cairo_surface_destroy(image);
            }
            if (!error.empty()) {
                std::lock_guard<std::mutex> lock(errorsMutex);
                errors.push_back(jobs[i].name + ": " + error);
            }
        }
    };
    // HERON_ART_THREADS overrides the number of threads (1 for timing each image alone).
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    if (const char* t = std::getenv("HERON_ART_THREADS")) {
        threads = std::clamp(std::atoi(t), 1, 16);
    }
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        pool.emplace_back(worker);
    }
    worker();
    for (auto& t : pool) {
        t.join();
    }
    if (errors.empty()) {
        std::sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (icons.size() != std::size(art::kIconSizes)) {
            errors.push_back("icon.ico: an icon size is missing");
        } else {
            const std::string error = art::WriteFile(art::MakeIconFile(icons), outDir + "/icon.ico");
            if (!error.empty()) errors.push_back(error);
        }
    }
    for (const auto& e : errors) {
        std::fprintf(stderr, "heron_make_art: %s\n", e.c_str());
    }
    return errors.empty() ? 0 : 1;
}
