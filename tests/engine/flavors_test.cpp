#include "engine/flavors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>

#include "engine/dsp.h"

namespace {

constexpr double kFlavorFs = 48000;

std::unique_ptr<fe::Flavor> MakeFlavor(int which) {
    switch (which) {
        case 0: return std::make_unique<fe::CreamFilter>();
        case 1: return std::make_unique<fe::AcidFilter>();
        case 2: return std::make_unique<fe::TwinFilter>();
        case 3: return std::make_unique<fe::LiquidFilter>();
        default: return std::make_unique<fe::ScreamFilter>();
    }
}
constexpr int kClasses = 5;

void Prepare(fe::Flavor& f, double cutoff, double resonance) {
    f.sampleRate = kFlavorFs;
    f.SampleRateChanged();
    f.cutoff = cutoff;
    f.resonance = resonance;
    f.Reset();
}

// Peak output for a sine of frequency hz and amplitude amp, after 0.5 s of settling.
double SinePeak(fe::Flavor& f, double hz, double amp) {
    double peak = 0;
    const int settle = static_cast<int>(0.5 * kFlavorFs), measure = static_cast<int>(0.1 * kFlavorFs);
    for (int n = 0; n < settle + measure; ++n) {
        const double y = f.Process(amp * std::sin(2 * std::numbers::pi * hz * n / kFlavorFs));
        if (n >= settle) peak = std::max(peak, std::abs(y));
    }
    return peak;
}

TEST(Flavor, NamesAndBaseOperations) {
    const char* names[kClasses] = {"CREAM", "ACID", "TWIN", "LIQUID", "SCREAM"};
    for (int i = 0; i < kClasses; ++i) {
        auto f = MakeFlavor(i);
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(std::string(f->Name()), names[i]);
        EXPECT_EQ(f->rampLength, 8);
        EXPECT_EQ(f->sampleRate, 96000);
        EXPECT_EQ(f->cutoff, 1000);
        EXPECT_EQ(f->resonance, 0);
        EXPECT_EQ(f->mode, 0);
        EXPECT_EQ(f->IsSymmetricDrive(), i != 1);
        EXPECT_EQ(f->StageCount(), 2);
    }
    fe::CreamFilter cream;
    EXPECT_DOUBLE_EQ(cream.Saturate(0.7), TanhPade(0.7));
}

TEST(Flavor, SaturateCurvesAreAsymmetricForScreamAndAcid) {
    fe::ScreamFilter scream;
    fe::AcidFilter acid;
    EXPECT_DOUBLE_EQ(scream.Saturate(-1), TanhPade(-1.1) / 1.1);
    EXPECT_DOUBLE_EQ(scream.Saturate(1), TanhPade(2.2) / 2.2);
    EXPECT_DOUBLE_EQ(acid.Saturate(-1), TanhPade(-1.2) / 1.2);
    EXPECT_DOUBLE_EQ(acid.Saturate(1), TanhPade(1.8) / 1.8);
}

TEST(Flavor, AfterResetSilenceStaysSilent) {
    for (int i = 0; i < kClasses; ++i) {
        auto f = MakeFlavor(i);
        SCOPED_TRACE(f->Name());
        Prepare(*f, 1500, 0.9);
        // Dirty the state first, so that Reset must clear it.
        for (int n = 0; n < 500; ++n) f->Process(std::sin(n * 0.3));
        f->Reset();
        for (int n = 0; n < 100; ++n) ASSERT_EQ(f->Process(0.0), 0.0) << "sample " << n;
    }
}

TEST(Flavor, ModeZeroPassesLowsAndCutsHighs) {
    // At mode 0 every flavour is a low-pass at its cutoff (ACID and SCREAM also block DC near 20 Hz).
    for (int i = 0; i < kClasses; ++i) {
        auto f = MakeFlavor(i);
        SCOPED_TRACE(f->Name());
        Prepare(*f, 1000, 0.0);
        const double pass = SinePeak(*f, 200, 0.05);
        f->Reset();
        const double stop = SinePeak(*f, 12000, 0.05);
        EXPECT_GT(pass, 0.03);
        EXPECT_LT(pass, 0.08);
        EXPECT_LT(stop, 0.1 * pass);
    }
}

TEST(Flavor, FullResonanceStaysBoundedUnderLoudNoise) {
    for (int i = 0; i < kClasses; ++i) {
        auto f = MakeFlavor(i);
        SCOPED_TRACE(f->Name());
        Prepare(*f, 3000, 1.0);
        std::uint64_t noise = 0x5EED0001;
        double peak = 0;
        for (int n = 0; n < 48000; ++n) {
            const double y = f->Process(4.0 * NextNoise(noise));
            ASSERT_TRUE(std::isfinite(y)) << "sample " << n;
            peak = std::max(peak, std::abs(y));
        }
        EXPECT_LT(peak, 100.0);
    }
}

// Frequency coefficient and peak of each class, for the glide tests.
struct Coefficients {
    double g, k;
};
Coefficients Read(fe::Flavor& f) {
    if (auto* s = dynamic_cast<fe::ScreamFilter*>(&f)) return {s->lowStage.g, s->lowStage.k};
    if (auto* c = dynamic_cast<fe::CreamFilter*>(&f)) return {c->g, c->k};
    if (auto* a = dynamic_cast<fe::AcidFilter*>(&f)) return {a->g, a->k};
    if (auto* l = dynamic_cast<fe::LiquidFilter*>(&f)) return {l->g, l->k};
    auto* t = dynamic_cast<fe::TwinFilter*>(&f);
    return {t->gA, t->kA};
}

TEST(Flavor, RampReachesTheTargetsAfterRampLengthSamples) {
    for (int i = 0; i < kClasses; ++i) {
        for (const int rampLength : {8, 0, -3}) {
            SCOPED_TRACE(testing::Message() << MakeFlavor(i)->Name() << " rampLength " << rampLength);
            auto target = MakeFlavor(i);
            Prepare(*target, 4000, 0.7);
            const Coefficients want = Read(*target);

            auto f = MakeFlavor(i);
            Prepare(*f, 500, 0.1);
            f->rampLength = rampLength;
            const Coefficients from = Read(*f);
            f->cutoff = 4000;
            f->resonance = 0.7;
            f->Ramp();
            EXPECT_EQ(Read(*f).g, from.g) << "Ramp itself must not jump";
            const int steps = rampLength > 0 ? rampLength : 1;
            for (int n = 0; n < steps - 1; ++n) f->Process(0.01);
            if (steps > 1) {
                EXPECT_LT(Read(*f).g, want.g);
                EXPECT_GT(Read(*f).g, from.g);
            }
            f->Process(0.01);
            EXPECT_NEAR(Read(*f).g, want.g, 1e-12);
            EXPECT_NEAR(Read(*f).k, want.k, 1e-12);
        }
    }
}

TEST(Flavor, ResetTakesTheCurrentCutoffAndResonanceAtOnce) {
    for (int i = 0; i < kClasses; ++i) {
        auto f = MakeFlavor(i);
        SCOPED_TRACE(f->Name());
        Prepare(*f, 500, 0.1);
        f->cutoff = 4000;
        f->resonance = 0.7;
        f->Ramp();  // a glide in progress must not survive Reset
        f->Process(0.3);
        f->Reset();
        const double g = Read(*f).g;
        for (int n = 0; n < 20; ++n) f->Process(0.0);
        EXPECT_EQ(Read(*f).g, g) << "no increment left after Reset";
    }
    fe::ScreamFilter s;
    Prepare(s, 4000, 0.7);
    EXPECT_DOUBLE_EQ(s.lowStage.g, std::tan(std::numbers::pi * 4000 / kFlavorFs));
    EXPECT_DOUBLE_EQ(s.lowStage.k, 0.49 * 2.05);
    EXPECT_DOUBLE_EQ(s.highStage.g, std::tan(std::numbers::pi * 20 / kFlavorFs));
    EXPECT_DOUBLE_EQ(s.highStage.k, 0.0);
    EXPECT_EQ(s.highStage.highPass, 1);
    EXPECT_EQ(s.lowStage.highPass, 0);
    EXPECT_EQ(s.lowStage.mSignal, 0.0);  // loop-gain factor 1
    for (int n = 0; n < 10; ++n) EXPECT_EQ(s.Process(0.0), 0.0);
    for (const fe::ScreamStage* st : {&s.highStage, &s.lowStage}) {
        EXPECT_EQ(st->z, 0.0);
        EXPECT_EQ(st->s1, 0.0);
        EXPECT_EQ(st->s2, 0.0);
        EXPECT_EQ(st->mSignal, 0.0);
    }
}

TEST(ScreamFilter, CutoffIsHeldBetweenOneHertzAndAlmostNyquist) {
    struct Case {
        double cutoff, effective;
    };
    const Case cases[] = {{0.5, 1.0}, {0.0, 1.0}, {-100.0, 1.0}, {1.0, 1.0}, {30000.0, 0.49 * kFlavorFs},
                          {23520.0, 23520.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff);
        fe::ScreamFilter s;
        Prepare(s, c.cutoff, 0.0);
        const double want = std::tan(std::numbers::pi * c.effective / kFlavorFs);
        EXPECT_NEAR(s.lowStage.g, want, 1e-12 * want) << "Reset";
        fe::ScreamFilter r;
        Prepare(r, 1000, 0.0);
        r.cutoff = c.cutoff;
        r.Ramp();
        for (int n = 0; n < 8; ++n) r.Process(0.0);
        EXPECT_NEAR(r.lowStage.g, want, 1e-12 * want) << "Ramp";
    }
}

TEST(ScreamFilter, ZeroResonanceIsASoftClippingLowpass) {
    fe::ScreamFilter s;
    Prepare(s, 2000, 0.0);
    EXPECT_EQ(s.lowStage.k, 0.0);
    EXPECT_NEAR(SinePeak(s, 300, 0.1), 0.1, 0.005);
    s.Reset();
    // Loud input clips softly at +-2.5 instead of growing.
    const double loud = SinePeak(s, 300, 20.0);
    EXPECT_LT(loud, 2.6);
    EXPECT_GT(loud, 1.5);
}

TEST(ScreamFilter, ResonanceRaisesAPeakAtTheCutoff) {
    fe::ScreamFilter flat, peaked;
    Prepare(flat, 1000, 0.0);
    Prepare(peaked, 1000, 0.7);
    EXPECT_GT(SinePeak(peaked, 1000, 0.02), 1.5 * SinePeak(flat, 1000, 0.02));
}

TEST(ScreamFilter, SetParamTouchesOnlyItsIds) {
    fe::ScreamFilter s;
    s.SetParam(10, 0.5);
    EXPECT_EQ(s.useTuning, 0);
    s.SetParam(10, 0.51);
    EXPECT_EQ(s.useTuning, 1);
    s.SetParam(10, 0.5);
    EXPECT_EQ(s.useTuning, 0);
    const fe::ScreamFilter before = s;
    for (const int id : {1, 3, 9, 15, -1}) s.SetParam(id, 1234.0);
    EXPECT_EQ(s.tuningReference, before.tuningReference);
    EXPECT_EQ(s.tuningHighCutoff, before.tuningHighCutoff);
    EXPECT_EQ(s.tuningLowCutoff, before.tuningLowCutoff);
    EXPECT_EQ(s.tuningHighPeak, before.tuningHighPeak);
    EXPECT_EQ(s.tuningLowPeak, before.tuningLowPeak);
    EXPECT_EQ(s.cutoff, before.cutoff);
    s.SetParam(0, 2400);
    s.SetParam(12, 3000);
    s.SetParam(14, 0.5);
    s.SetParam(10, 1.0);
    s.cutoff = 1200;
    EXPECT_DOUBLE_EQ(s.LowCutoff(), 1500.0);  // tuned: 3000 x 1200 / 2400
    EXPECT_DOUBLE_EQ(s.LowPeak(), 0.25 * 2.05);
    EXPECT_DOUBLE_EQ(s.HighCutoff(), 100.0);  // 200 x 1200 / 2400
}

// Ramp keeps the targets of the fields it last saw. Whatever field changes between two Ramps, the
// increments must be those of a filter that never saw the old fields.
TEST(ScreamFilter, RampFollowsEveryFieldThatFeedsTheTargets) {
    struct Case {
        const char* field;
        std::function<void(fe::ScreamFilter&)> change;
    };
    const Case cases[] = {
        {"cutoff", [](fe::ScreamFilter& s) { s.cutoff = 3100; }},
        {"resonance", [](fe::ScreamFilter& s) { s.resonance = 0.45; }},
        {"mode", [](fe::ScreamFilter& s) { s.mode = 0.8; }},
        {"sampleRate",
         [](fe::ScreamFilter& s) {
             s.sampleRate = 44100;
             s.SampleRateChanged();
         }},
        {"useTuning", [](fe::ScreamFilter& s) { s.SetParam(10, 1.0); }},
        {"tuningReference",
         [](fe::ScreamFilter& s) {
             s.SetParam(10, 1.0);
             s.SetParam(0, 900);
         }},
        {"tuningHighCutoff",
         [](fe::ScreamFilter& s) {
             s.SetParam(10, 1.0);
             s.SetParam(11, 150);
         }},
        {"tuningLowCutoff",
         [](fe::ScreamFilter& s) {
             s.SetParam(10, 1.0);
             s.SetParam(12, 2500);
         }},
        {"tuningHighPeak",
         [](fe::ScreamFilter& s) {
             s.SetParam(10, 1.0);
             s.SetParam(13, 0.6);
         }},
        {"tuningLowPeak",
         [](fe::ScreamFilter& s) {
             s.SetParam(10, 1.0);
             s.SetParam(14, 0.6);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        fe::ScreamFilter warm;
        Prepare(warm, 1800, 0.0);
        warm.mode = 0.3;  // both stages carry a cutoff and a peak
        // Tuned fields first, so that a tuning change in the case is a change of a field in use.
        if (std::string(c.field).rfind("tuning", 0) == 0) warm.SetParam(10, 1.0);
        for (int n = 0; n < 24; ++n) {
            if (n % 8 == 0) warm.Ramp();
            warm.Process(0.1 * std::sin(0.3 * n));
        }
        const fe::ScreamFilter::Targets old = warm.targets;
        c.change(warm);
        fe::ScreamFilter cold = warm;
        cold.targetsValid = 0;  // as if no Ramp had ever run
        warm.Ramp();
        cold.Ramp();
        for (const auto& [w, k] :
             {std::pair{&warm.highStage, &cold.highStage}, std::pair{&warm.lowStage, &cold.lowStage}}) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(w->dg), std::bit_cast<std::uint64_t>(k->dg));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(w->dk), std::bit_cast<std::uint64_t>(k->dk));
        }
        // The case must move a target, or it shows nothing.
        const fe::ScreamFilter::Targets& t = warm.targets;
        EXPECT_TRUE(t.highG != old.highG || t.highPeak != old.highPeak || t.lowG != old.lowG ||
                    t.lowPeak != old.lowPeak);
    }
}

// The stage as a plain transcription of its formulas, measuring its loop gain at the end of every
// sample: m = slope num / den of the stage's own LoopGainRatio (which has a test of its own against
// TanhPade(Asym(v)) / (2 v)), the loop solved as Asym(c) den / (den - num slope k a h).
struct EagerScream : fe::ScreamStage {
    fe::LoopGainTerms r;  // the terms of m, measured at the end of the last sample
    double m = 1.0;       // r's factor
};

double EagerStage(EagerScream& st, double x) {
    st.g += st.dg;
    st.k += st.dk;
    const double a = st.g / (1.0 + st.g);
    const double h = 1.0 - a;
    // The input one-pole as lp = a x + h z (and hp = h x - h z), z stepping on to 2 lp - z.
    const double hz = h * st.z;
    const double lp = a * x + hz;
    st.z = 2.0 * lp - st.z;
    const double ah = a * h;
    const auto asym = [](double u) { return u >= 0.0 ? 2.6 * u : 2.0 * u; };
    const auto solve = [&](double c) { return asym(c) * st.r.den / (st.r.den - st.r.num * (st.r.slope * (st.k * ah))); };
    if (st.highPass == 0) {
        // The low-pass topology's integrators in their short form: y1 = s1 + (2.5 t - s1) a, written
        // s1 h + 2.5 a t; y2 = y1 + (y1 - s2) a; s1 and s2 step on to y1 + w and y2 + w2; and the loop
        // gain is measured on y1 - y2 = (y1 - s2) h, written (s1 h - s2) h + 2.5 a h t. The loop's c is
        // h (lp a + e), written a a h x + (a h h z + h e).
        const double s1h = st.s1 * h;
        const double e = s1h - st.s2;
        const double c = ah * a * x + (ah * hz + h * e);
        const double t = fe::ScreamTanh(0.4 * a * x + 0.4 * hz + 0.2 * st.k * fe::ScreamTanh(solve(c)));
        const double y1 = s1h + 2.5 * a * t;
        const double y1MinusS2 = e + 2.5 * a * t;
        st.s1 = 2.0 * y1 - st.s1;
        st.s2 += 2.0 * a * y1MinusS2;
        const double d = e * h + 2.5 * a * h * t;
        st.r = fe::LoopGainRatio(d);
        st.m = fe::LoopGainFactor(d);
        return y1;
    }
    // The high-pass topology's output y = 2.5 t - y1 with y1 = s1 + (2.5 t - s1) a, written
    // (2.5 t - s1) h; s1 steps on to y1 + w.
    const double hp = h * x - hz;
    const double t = fe::ScreamTanh(0.4 * h * x - 0.4 * hz +
                                    0.2 * st.k * fe::ScreamTanh(solve(h * (a * (hp - st.s1) + st.s2))));
    const double y = 2.5 * h * t - h * st.s1;
    st.s1 += 2.0 * a * (2.5 * t - st.s1);
    const double w2 = (y - st.s2) * a;
    const double y2 = st.s2 + w2;
    st.s2 = y2 + w2;
    st.r = fe::LoopGainRatio(y2);
    st.m = fe::LoopGainFactor(y2);
    return y;
}

// The stage skips its saturators while it has no peak and measures m only when a sample needs it. A
// peak that rises from 0, falls back to exactly 0 and rises again must still give the formulas'
// output to the bit, in both topologies.
TEST(ScreamFilter, StageGivesItsFormulasWhileThePeakComesAndGoes) {
    for (const std::uint8_t highPass : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(testing::Message() << "highPass " << int{highPass});
        fe::ScreamStage fast;
        EagerScream eager;
        fast.highPass = eager.highPass = highPass;
        fe::InitStage(fast, 900, 0.0, kFlavorFs);
        fe::InitStage(eager, 900, 0.0, kFlavorFs);
        std::uint64_t noise = 7;
        for (int n = 0; n < 4000; ++n) {
            if (n % 8 == 0) {
                // Peak 0 for a while, up to 1.9, then back to 0 (reached exactly: k = 0 is set), and up.
                const int phase = (n / 400) % 4;
                const double peak = phase == 0 || phase == 2 ? 0.0 : 1.9;
                for (fe::ScreamStage* st : {&fast, static_cast<fe::ScreamStage*>(&eager)}) {
                    fe::RampStageTo(*st, std::tan(std::numbers::pi * 900 / kFlavorFs), peak, 8);
                    if (peak == 0.0 && n % 400 == 64) st->k = 0.0, st->dk = 0.0;
                }
            }
            const double x = 0.8 * NextNoise(noise);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(fe::ProcessStage(fast, x)),
                      std::bit_cast<std::uint64_t>(EagerStage(eager, x)))
                << "sample " << n;
        }
        EXPECT_NE(eager.m, 1.0);  // the factor was in play
    }
}

// Two filters in the lanes of one register must give what each gives alone, to the bit: lanes with and
// without a peak side by side, both topologies in the resonance loop (mode 0.3 gives the high stage a
// peak too), inputs loud enough for every saturator clamp, and ramps that differ per lane.
TEST(ScreamFilter, PairGivesEachFiltersOwnOutputToTheBit) {
    struct Lane {
        double cutoff, resonance, mode, gain;
    };
    struct Case {
        const char* name;
        Lane a, b;
    };
    const Case cases[] = {
        {"both peaked", {2500, 0.6, 0.0, 0.5}, {700, 0.9, 0.0, 0.7}},
        {"one lane without peak", {2500, 0.0, 0.0, 0.5}, {1200, 0.8, 0.0, 0.5}},
        {"high stage peaked", {900, 0.7, 0.3, 0.4}, {3000, 0.5, 0.3, 0.4}},
        {"clamps", {400, 1.0, 0.0, 30.0}, {5000, 0.2, 0.0, 12.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fe::ScreamFilter pa, pb, sa, sb;
        for (auto [f, lane] : {std::pair{&pa, c.a}, std::pair{&pb, c.b}, std::pair{&sa, c.a}, std::pair{&sb, c.b}}) {
            f->mode = lane.mode;
            Prepare(*f, lane.cutoff, lane.resonance);
        }
        std::uint64_t noise = 99;
        for (int n = 0; n < 6000; ++n) {
            if (n % 8 == 0) {
                // Cutoffs move apart and resonance of lane a drops to 0 for a while, so k moves per lane.
                const double sweep = 1.0 + 0.5 * std::sin(0.003 * n);
                const double ra = n > 2000 && n < 3000 ? 0.0 : c.a.resonance;
                for (auto [f, cutoff, res] :
                     {std::tuple{&pa, c.a.cutoff * sweep, ra}, std::tuple{&sa, c.a.cutoff * sweep, ra},
                      std::tuple{&pb, c.b.cutoff / sweep, c.b.resonance},
                      std::tuple{&sb, c.b.cutoff / sweep, c.b.resonance}}) {
                    f->cutoff = cutoff;
                    f->resonance = res;
                    f->Ramp();
                }
            }
            const double xa = c.a.gain * NextNoise(noise), xb = c.b.gain * NextNoise(noise);
            double ya = 0, yb = 0;
            ASSERT_TRUE(fe::ProcessPair(pa, pb, xa, xb, ya, yb));
            ASSERT_EQ(std::bit_cast<std::uint64_t>(ya), std::bit_cast<std::uint64_t>(sa.Process(xa)))
                << "a, sample " << n;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(yb), std::bit_cast<std::uint64_t>(sb.Process(xb)))
                << "b, sample " << n;
        }
    }
    // Unequal topologies (one filter never reset) are refused and left alone.
    fe::ScreamFilter ready, fresh;
    Prepare(ready, 1000, 0.5);
    double ya = 7, yb = 7;
    EXPECT_FALSE(fe::ProcessPair(ready, fresh, 0.1, 0.1, ya, yb));
    EXPECT_EQ(ya, 7);
    EXPECT_EQ(ready.lowStage.z, 0.0);
}

// A stage reuses a = g / (1 + g) and h = 1 - a while g keeps its bits. Alone and in the lanes of a pair,
// it must give the plain formulas' output to the bit whatever g does: stand still, glide, arrive and
// take increments too small to move it, or be set directly with no glide (as a reset does); in a pair,
// while the other lane's g stands still.
TEST(ScreamFilter, StageFactorCacheGivesTheFormulasToTheBit) {
    struct Case {
        const char* name;
        void (*move)(fe::ScreamStage&, int n);  // what happens to the stage's g before sample n
    };
    constexpr double g0 = 0.0590;  // about 900 Hz at 48 kHz
    const Case cases[] = {
        {"g stands still", [](fe::ScreamStage&, int) {}},
        {"g glides",
         [](fe::ScreamStage& st, int n) {
             if (n % 8 == 0) fe::RampStageTo(st, g0 * (1.0 + 0.5 * std::sin(0.002 * n)), st.k, 8);
         }},
        {"glide arrives, then tiny increments",
         [](fe::ScreamStage& st, int n) {
             if (n % 8 == 0) fe::RampStageTo(st, n < 1000 ? 1.7 * g0 : 1.7 * g0 + 1e-18 * (n % 3), st.k, 8);
         }},
        {"g set with no glide",
         [](fe::ScreamStage& st, int n) {
             if (n % 300 == 0) st.g = g0 * (1.0 + 0.1 * (n / 300 % 5)), st.dg = 0.0;
             if (n % 1500 == 700) st.g = 0.0;
         }},
    };
    for (const Case& c : cases) {
        for (const std::uint8_t highPass : {std::uint8_t{0}, std::uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", highPass " << int{highPass});
            // Lane a of the pair moves as the case says and lane b stands still; solo moves as lane a.
            // The eager stages are the plain formulas for solo and for both lanes' two stages.
            fe::ScreamFilter pa, pb;
            fe::ScreamStage solo;
            EagerScream eager, eagerHighA, eagerLowA, eagerHighB, eagerLowB;
            for (fe::ScreamStage* st : std::initializer_list<fe::ScreamStage*>{&pa.lowStage, &pb.lowStage, &solo,
                                                                               &eager, &eagerLowA, &eagerLowB}) {
                st->highPass = highPass;
                fe::InitStage(*st, 900, 1.2, kFlavorFs);
            }
            for (fe::ScreamStage* st :
                 std::initializer_list<fe::ScreamStage*>{&pa.highStage, &pb.highStage, &eagerHighA, &eagerHighB}) {
                st->highPass = 1;
                fe::InitStage(*st, 20, 0.0, kFlavorFs);
            }
            std::uint64_t noise = 5;
            for (int n = 0; n < 3000; ++n) {
                for (fe::ScreamStage* st :
                     std::initializer_list<fe::ScreamStage*>{&pa.lowStage, &solo, &eager, &eagerLowA})
                    c.move(*st, n);
                const double x = 0.7 * NextNoise(noise), xb = 0.5 * NextNoise(noise);
                ASSERT_EQ(std::bit_cast<std::uint64_t>(fe::ProcessStage(solo, x)),
                          std::bit_cast<std::uint64_t>(EagerStage(eager, x)))
                    << "solo, sample " << n;
                double ya = 0, yb = 0;
                ASSERT_TRUE(fe::ProcessPair(pa, pb, x, xb, ya, yb));
                ASSERT_EQ(std::bit_cast<std::uint64_t>(ya),
                          std::bit_cast<std::uint64_t>(EagerStage(eagerLowA, EagerStage(eagerHighA, x))))
                    << "lane a, sample " << n;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(yb),
                          std::bit_cast<std::uint64_t>(EagerStage(eagerLowB, EagerStage(eagerHighB, xb))))
                    << "lane b, sample " << n;
            }
            EXPECT_NE(eager.m, 1.0);  // the resonance loop was in play
        }
    }
}

// The drive of the resonance loop: 2.6 v at and above zero, 2 v below, to the bit.
// SCREAM's saturator is TanhPade's rational evaluated in another order: within a few ulp of it over
// the Pade range, exactly +-1 beyond it, odd down to the sign of zero, and NaN for NaN.
TEST(ScreamFilter, SaturatorIsTanhPadeWithinAFewUlp) {
    for (double x : {1e-300, 1e-6, 0.01, 0.3, 0.9, 1.7, 2.5, 3.3, 4.2, 4.9, 4.97}) {
        for (double v : {x, -x}) {
            SCOPED_TRACE(v);
            EXPECT_NEAR(fe::ScreamTanh(v), TanhPade(v), 6e-16 * std::abs(TanhPade(v)));
            EXPECT_EQ(fe::ScreamTanh(v), -fe::ScreamTanh(-v));
        }
    }
    for (double v : {4.9700000001, 6.0, 40.0, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(fe::ScreamTanh(v), 1.0) << v;
        EXPECT_EQ(fe::ScreamTanh(-v), -1.0) << v;
    }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fe::ScreamTanh(-0.0)), std::bit_cast<std::uint64_t>(-0.0));
    EXPECT_TRUE(std::isnan(fe::ScreamTanh(std::numeric_limits<double>::quiet_NaN())));
}

// The loop-gain factor's one-division form against the saturator's ratio TanhPade(Asym(v)) / (2 v):
// within a few ulp on both sides of 0, inside the Pade range, at its edge and beyond it (the clamp),
// and exactly 1 at and below 1e-9, where the ratio is undefined.
TEST(ScreamFilter, LoopGainFactorIsTheSaturatorsRatio) {
    for (double v : {1.1e-9, -1.1e-9, 1e-4, -3e-3, 0.05, -0.4, 0.9, -1.3, 1.9, 4.97 / 2.6, -4.97 / 2.0, 1.92, -2.49,
                     -2.6, 3.0, -40.0, 1e6}) {
        SCOPED_TRACE(v);
        const double ratio = TanhPade(fe::Asym(v)) * 0.5 / v;
        EXPECT_NEAR(fe::LoopGainFactor(v), ratio, 6e-16 * std::abs(ratio));
    }
    for (double v : {0.0, -0.0, 1e-9, -1e-9, 3e-12, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(fe::LoopGainFactor(v), 1.0) << v;
}

// RampStageTo multiplies by 2^-k where the glide's length is a power of two: its increments must be the
// quotients by the length to the bit, for differences of every size (subnormal quotients included) and
// for lengths that are not powers of two (divided as before); a length <= 0 counts as 1.
TEST(ScreamFilter, RampIncrementsAreTheQuotientsByTheGlidesLength) {
    const double differences[] = {0.0, -0.0, 0.0123456789, -3.3e-7, 1.0 / 3.0, 4e-308, -5e-324, 1e300};
    for (const int steps : {-3, 0, 1, 2, 3, 7, 8, 16, 1000, 1024, 1 << 30}) {
        for (const double dg : differences) {
            SCOPED_TRACE(testing::Message() << "steps " << steps << ", difference " << dg);
            fe::ScreamStage st;  // g and k at 0: the difference reaches the quotient unrounded
            fe::RampStageTo(st, dg, -dg, steps);
            const double n = steps > 0 ? steps : 1;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(st.dg), std::bit_cast<std::uint64_t>((dg - 0.0) / n));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(st.dk), std::bit_cast<std::uint64_t>((-dg - 0.0) / n));
        }
    }
}

TEST(ScreamFilter, AsymScalesEachSignExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,   -0.0, 1e-300, -1e-300, 5e-324, -5e-324, 0.37,
                             -0.37, 4.97, -4.97,  1e300,   -1e300, inf,     -inf};
    for (const double v : values) {
        SCOPED_TRACE(testing::Message() << "v " << v);
        const double want = v >= 0.0 ? 2.6 * v : 2.0 * v;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fe::Asym(v)), std::bit_cast<std::uint64_t>(want));
    }
    EXPECT_TRUE(std::isnan(fe::Asym(std::nan(""))));
}

TEST(CreamFilter, PeakRisesSteeplyAboveZeroPointEight) {
    fe::CreamFilter c;
    Prepare(c, 1000, 1.0);
    EXPECT_DOUBLE_EQ(c.k, 12.0);
    Prepare(c, 1000, 0.8);
    const double at08 = c.k;
    Prepare(c, 1000, 0.0);
    EXPECT_EQ(c.k, 0.0);
    EXPECT_LT(at08, 4.5);
    EXPECT_GT(12.0 - at08, 7.5);
}

TEST(CreamFilter, ModeMixIsContinuousAndLowpassAtZero) {
    fe::CreamFilter c;
    Prepare(c, 1000, 0);
    EXPECT_EQ(c.mix4, 1.0);
    EXPECT_EQ(c.mix0 + c.mix1 + c.mix2 + c.mix3, 0.0);
    for (const double mode : {0.5 - 1e-12, 0.5}) {
        c.mode = mode;
        c.Ramp();  // the mix changes at once, without a glide
        EXPECT_NEAR(c.mix2, 4.0, 1e-9);
        EXPECT_NEAR(c.mix3, -8.0, 1e-9);
        EXPECT_NEAR(c.mix4, 4.0, 1e-9);
    }
}

TEST(TwinFilter, StatesStayWithinFourUnderOverdrive) {
    fe::TwinFilter t;
    Prepare(t, 800, 1.0);  // damping 2 (1 - 1.02) < 0: the filter would run away without the clamp
    EXPECT_LT(t.kA, 0.0);
    std::uint64_t noise = 7;
    for (int n = 0; n < 48000; ++n) {
        t.Process(10.0 * NextNoise(noise));
        for (const double s : {t.stateA1, t.stateA2, t.stateB1, t.stateB2}) {
            ASSERT_LE(s, 4.0);
            ASSERT_GE(s, -4.0);
        }
    }
}

TEST(TwinFilter, SecondFilterSitsAboveTheCutoffByResonance) {
    fe::TwinFilter t;
    Prepare(t, 1000, 0.4);
    EXPECT_DOUBLE_EQ(t.gA, std::tan(std::numbers::pi * 1000 / kFlavorFs));
    EXPECT_DOUBLE_EQ(t.gB, std::tan(std::numbers::pi * 2000 / kFlavorFs));  // 2^(2.5 x 0.4) = 2
    EXPECT_DOUBLE_EQ(t.balance, 0.5);
    Prepare(t, 15000, 1.0);
    EXPECT_DOUBLE_EQ(t.gB, std::tan(std::numbers::pi * 20000 / kFlavorFs));  // held to min(20 kHz, 0.49 fs)
}

TEST(TwinFilter, SetParamNeedsMoreThanHalfToSwitchTuningOn) {
    fe::TwinFilter t;
    t.SetParam(1, 0.5);
    EXPECT_EQ(t.useTuning, 0);
    t.SetParam(1, 0.75);
    EXPECT_EQ(t.useTuning, 1);
    t.SetParam(10, 5.0);
    t.SetParam(9, 0.25);
    EXPECT_EQ(t.tuningSpread, 0.25);
    t.SetPolarity(1);
    EXPECT_EQ(t.polarity, 1);
    // A negative tuned peak is read as no peak rather than the root of a negative number.
    t.SetParam(4, -1.0);
    Prepare(t, 1000, 0);
    EXPECT_DOUBLE_EQ(t.kA, 2.0);
    EXPECT_TRUE(std::isfinite(t.Process(0.5)));
}

TEST(AcidFilter, OutputHighpassBlocksDc) {
    fe::AcidFilter a;
    Prepare(a, 2000, 0.3);
    double y = 0;
    for (int n = 0; n < 2 * static_cast<int>(kFlavorFs); ++n) y = a.Process(0.2);
    EXPECT_NEAR(y, 0.0, 1e-3);
}

}  // namespace
