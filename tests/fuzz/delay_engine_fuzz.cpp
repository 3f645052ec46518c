// Drives a DelayEngine with arbitrary calls: parameter values of any bit pattern, transports, notes,
// step jumps, resets and blocks whose input holds NaNs and infinities. Whatever happens, the output
// stays finite and within what the output stage can produce (dry + limited wet, times +6 dB).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/delay_engine.h"

namespace {

// Hands out the fuzz input one byte at a time. Once the input is used up, every read gives zero,
// so the cases below can read past the end without checks and a short input still completes its
// last action.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool Empty() const { return at >= size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    template <typename T>
    T Raw() {
        T value{};
        std::uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = Byte();
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
};

float InputSample(Reader& r) {
    // Three kind values stand for NaN and the two infinities; every other byte is a signed sample.
    const std::uint8_t kind = r.Byte();
    if (kind == 0xFF) return std::numeric_limits<float>::quiet_NaN();
    if (kind == 0xFE) return std::numeric_limits<float>::infinity();
    if (kind == 0xFD) return -std::numeric_limits<float>::infinity();
    // The byte is read as a signed 8-bit value over 128, so samples lie in [-1, 127/128]: 0x80
    // gives -128 / 128 = -1.0 and 0x7F gives 0.9921875.
    return static_cast<float>(static_cast<std::int8_t>(kind)) / 128.0f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    auto engine = std::make_unique<DelayEngine>();
    const double rates[] = {48000, 44100, 96000, 22050, 8000};
    // One byte picks the starting sample rate from the five listed.
    engine->Reset(rates[r.Byte() % 5]);

    // 130 frames hold the largest block the default case asks for, since 129 is the highest value
    // of a byte % 130.
    float inL[130], inR[130], outL[130], outR[130];
    while (!r.Empty()) {
        // Cases 0 to 2 take three of the ten values, so raw parameter writes come most often; 8
        // and 9 fall to the default case and process a block.
        switch (r.Byte() % 10) {
            case 0:
            case 1:
            case 2: {
                // Indices run from -1 to 70, so an index below zero is also tried.
                const int index = static_cast<int>(r.Byte() % 72) - 1;
                engine->SetParam(index, r.Raw<double>());
                break;
            }
            case 3: {
                // A plausible value for a plausible index, so that features actually switch on.
                const int index = r.Byte() % kNumParams;
                const ParamDef& def = GetParamDef(index);
                // The byte scales the range linearly: 0 gives minValue and 255 gives maxValue.
                engine->SetParam(index, def.minValue + (def.maxValue - def.minValue) * r.Byte() / 255.0);
                break;
            }
            case 4: {
                const bool running = r.Byte() & 1;
                const double tempo = r.Raw<double>();
                engine->SetTransport(running, tempo, r.Raw<double>());
                break;
            }
            case 5: {
                const int note = r.Raw<std::int32_t>();
                const bool on = r.Byte() & 1;
                engine->QueueNote(note, on, static_cast<int>(r.Raw<std::int16_t>()));
                break;
            }
            case 6: engine->JumpToStep(static_cast<std::int8_t>(r.Byte())); break;
            case 7: {
                // Only bytes 0 to 7, one value in 32, reset the engine, this time with an
                // arbitrary double as the rate.
                if (r.Byte() < 8) engine->Reset(r.Raw<double>());
                break;
            }
            default: {
                const int frames = r.Byte() % 130;
                const std::uint8_t layout = r.Byte();
                for (int i = 0; i < frames; ++i) {
                    inL[i] = InputSample(r);
                    inR[i] = InputSample(r);
                }
                // Layout bit 0 gives a left input and bit 1 a right one; without bit 1, bit 2
                // feeds the left pointer (possibly null) to the right. Bit 3 drops the right
                // output.
                const float* left = (layout & 1) ? inL : nullptr;
                const float* right = (layout & 2) ? inR : ((layout & 4) ? left : nullptr);
                float* rightOut = (layout & 8) ? nullptr : outR;
                engine->Process(left, right, outL, rightOut, frames);
                for (int i = 0; i < frames; ++i) {
                    // Written as !(x <= 4) so that a NaN, which fails every comparison, aborts as
                    // well.
                    if (!(std::fabs(outL[i]) <= 4.0f)) std::abort();
                    if (rightOut && !(std::fabs(outR[i]) <= 4.0f)) std::abort();
                }
                // Steps -2 to 5 go past the valid steps on both sides; the delay must still fall
                // within the minimum and maximum, and the interval sum must stay finite.
                // IsStepEnabled is only called to check that it does not crash.
                for (int step = -2; step < 6; ++step) {
                    const double seconds = engine->StepDelaySeconds(step);
                    if (!(seconds >= kMinDelaySeconds && seconds <= kMaxDelaySeconds)) std::abort();
                    if (!std::isfinite(engine->StepIntervalSum(step))) std::abort();
                    engine->IsStepEnabled(step);
                }
                break;
            }
        }
    }
    return 0;
}
