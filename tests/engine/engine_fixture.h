#pragma once
// Helpers for driving a DelayEngine from the outside: audio in, audio out.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/delay_engine.h"

namespace heron::test {

struct Stereo {
    std::vector<float> left, right;
};

inline std::unique_ptr<DelayEngine> MakeEngine(double sampleRate = 48000) {
    auto engine = std::make_unique<DelayEngine>();
    engine->Reset(sampleRate);
    return engine;
}

// A baseline in which one echo is easy to find: no chip age (no hiss, no dropouts), no interval
// step, no width line, wet only and no feedback.
inline void CleanBaseline(DelayEngine& e) {
    e.SetParam(kCharacter, 0);
    e.SetParam(kStep1On, 0);
    e.SetParam(kWidth, 0);
    e.SetParam(kMix, 1);
    e.SetParam(kRegen, 0);
}

// Runs the input through the engine in blocks; inR null means mono input (the right input reads the
// left one).
inline Stereo Render(DelayEngine& e, const std::vector<float>& inL, const std::vector<float>* inR = nullptr,
                     int block = 64) {
    Stereo out;
    out.left.assign(inL.size(), 0.0f);
    out.right.assign(inL.size(), 0.0f);
    const std::size_t n = inL.size();
    for (std::size_t at = 0; at < n; at += static_cast<std::size_t>(block)) {
        const int m = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), n - at));
        e.Process(inL.data() + at, inR ? inR->data() + at : nullptr, out.left.data() + at, out.right.data() + at, m);
    }
    return out;
}

inline std::vector<float> Impulse(std::size_t length, std::size_t at = 0, float height = 0.5f) {
    std::vector<float> x(length, 0.0f);
    if (at < length) x[at] = height;
    return x;
}

// Deterministic white noise in [-amp, amp).
inline std::vector<float> Noise(std::size_t length, float amp = 0.3f, unsigned seed = 12345) {
    std::vector<float> x(length);
    unsigned s = seed;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        v = amp * (static_cast<float>(s >> 8) / 8388608.0f - 1.0f);
    }
    return x;
}

// Index of the largest magnitude in [from, to).
inline std::size_t PeakIndex(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    std::size_t best = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[best])) best = i;
    return best;
}

inline double PeakAbs(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double m = 0;
    for (std::size_t i = from; i < to; ++i) m = std::max(m, static_cast<double>(std::fabs(x[i])));
    return m;
}

inline double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    to = std::min(to, x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

}  // namespace heron::test
