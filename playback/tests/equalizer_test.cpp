/*
 * Checks the real FFT and the equaliser built on it against simpler ways of getting the same
 * numbers. The transform tests run once per available kernel set and build on one another: the
 * forward transform is held to a direct sum, Convolve to a transform, product and inverse, and
 * ConvolvePair to two Convolve calls. The equaliser tests push noise, a sine or constants through
 * Process and collect with GetOutput, which returns nothing until 511 frames have arrived. Output
 * lines up with input from index 0, so the latency shows as a missing tail rather than an offset.
 */
#include "playback/equalizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// Uniform samples in [-1, 1) that depend on nothing but n and the seed, so a failing case repeats
// on the next run. Callers pass different seeds to get unrelated signals of the same length.
std::vector<double> Noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = d(rng);
    return v;
}

// Every set of transform kernels the processor runs.
std::vector<const FftKernels*> AvailableKernels() {
    // The portable set goes in first, and EveryKernelSetFiltersAlike uses it as its reference
    // through outs[0]. The AVX2 getter may return null, in which case the tests run on the
    // portable set alone.
    std::vector<const FftKernels*> sets = {&PortableFftKernels()};
    if (Avx2FftKernels() != nullptr)
        sets.push_back(Avx2FftKernels());
    return sets;
}

class RealFftTest : public ::testing::TestWithParam<const FftKernels*> {
protected:
    // Tests get their transform from here so that the kernel set under test is in place before the
    // first call.
    CRealFft Fft() {
        CRealFft fft;
        fft.UseKernels(*GetParam());
        return fft;
    }
};

// gtest needs distinct test names made of plain identifier characters. Any set not named SSE2
// becomes Avx2Fma, which works for the two sets AvailableKernels can return; a third would clash
// with the second.
INSTANTIATE_TEST_SUITE_P(Kernels, RealFftTest, ::testing::ValuesIn(AvailableKernels()), [](const auto& info) {
    return std::string(info.param->name == std::string("SSE2") ? "Sse2" : "Avx2Fma");
});

// Within 1e-12 of a naive transform (in long double), relative to the largest bin.
TEST_P(RealFftTest, MatchesNaiveTransformInPackedLayout) {
    for (int n : {8, 64, 512, 1024}) {
        const std::vector<double> x = Noise(n, n);
        std::vector<double> a = x;
        CRealFft fft = Fft();
        fft.Transform(n, 1, a.data());
        std::vector<long double> re(n / 2 + 1), im(n / 2 + 1);
        long double largest = 0;
        for (int k = 0; k <= n / 2; ++k) {
            for (int j = 0; j < n; ++j) {
                // Taking j * k modulo n keeps the angle below one full turn, so cos and sin lose
                // no precision to a large argument. For n = 8, j = 7, k = 3 the product 21 becomes
                // 5, giving 5/8 of a turn.
                const long double angle =
                    2 * 3.14159265358979323846264338327950288L * ((long long)j * k % n) / n;
                re[k] += x[j] * std::cos(angle);
                im[k] += x[j] * std::sin(angle);
            }
            largest = std::max(largest, std::hypot(re[k], im[k]));
        }
        const double tolerance = 1e-12 * static_cast<double>(largest);
        for (int k = 0; k <= n / 2; ++k) {
            // Bins 0 and n/2 of a real signal have no imaginary part, so the packed layout keeps
            // their real parts in a[0] and a[1]. For n = 8, bin 4 is read from a[1], while bin 3
            // sits in a[6] and a[7].
            const double gotRe = k == 0 ? a[0] : k == n / 2 ? a[1] : a[2 * k];
            const double gotIm = k == 0 || k == n / 2 ? 0.0 : a[2 * k + 1];
            EXPECT_NEAR(gotRe, static_cast<double>(re[k]), tolerance) << n << " bin " << k;
            EXPECT_NEAR(gotIm, static_cast<double>(im[k]), tolerance) << n << " bin " << k;
        }
        // A forward and inverse pass leave the signal multiplied by n / 2, hence the factor 2.0 /
        // n in the comparison.
        fft.Transform(n, -1, a.data());
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(a[j] * 2.0 / n, x[j], 1e-12);
    }
}

TEST_P(RealFftTest, ConvolveEqualsTransformProductAndInverse) {
    // Sizes with an odd and an even number of radix-2 steps, down to the smallest.
    for (int n : {4, 8, 16, 64, 512, 1024}) {
        const std::vector<double> x = Noise(n, n + 1), h = Noise(n, n + 2);
        std::vector<double> expected = x;
        CRealFft fft = Fft();
        fft.Transform(n, 1, expected.data());
        // The first two slots are two separate real bins, not one complex number, so they are
        // multiplied on their own and the complex loop starts at 2.
        expected[0] *= h[0];
        expected[1] *= h[1];
        for (int k = 2; k < n; k += 2) {
            // Both parts are computed before either is stored, because each needs the old real and
            // imaginary values.
            const double re = expected[k] * h[k] - expected[k + 1] * h[k + 1];
            const double im = expected[k] * h[k + 1] + expected[k + 1] * h[k];
            expected[k] = re;
            expected[k + 1] = im;
        }
        fft.Transform(n, -1, expected.data());
        std::vector<double> a = x;
        fft.Convolve(n, h.data(), a.data());
        // Neither side is scaled back by 2 / n, so the values grow with n and the tolerance grows
        // with them.
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(a[j], expected[j], 1e-12 * n) << n << " at " << j;
    }
}

// Also with the upper halves taken as zero, as the equaliser's windows are (a shorter first step
// that does not read them: here they hold NaN).
TEST_P(RealFftTest, ConvolvePairEqualsConvolveOfEach) {
    for (bool halfZero : {false, true}) {
        for (int n : {4, 8, 16, 64, 512, 1024}) {
            std::vector<double> x = Noise(n, n + 3), y = Noise(n, n + 4);
            const std::vector<double> h = Noise(n, n + 5);
            if (halfZero) {
                std::fill(x.begin() + n / 2, x.end(), 0.0);
                std::fill(y.begin() + n / 2, y.end(), 0.0);
            }
            CRealFft fft = Fft();
            std::vector<double> expectedX = x, expectedY = y;
            fft.Convolve(n, h.data(), expectedX.data());
            fft.Convolve(n, h.data(), expectedY.data());
            std::vector<double> pair(2 * n);
            // The packed spectrum of n values becomes a table of 2 * n, the form ConvolvePair
            // takes; that one table then filters both a and b.
            fft.PairSpectrum(n, h.data(), pair.data());
            std::vector<double> a = x, b = y;
            if (halfZero) {
                // NaN spreads through arithmetic and fails EXPECT_NEAR, so a read of the upper
                // half would show up in the results. The expected values were computed with real
                // zeros there.
                std::fill(a.begin() + n / 2, a.end(), NAN);
                std::fill(b.begin() + n / 2, b.end(), NAN);
            }
            fft.ConvolvePair(n, pair.data(), a.data(), b.data(), halfZero);
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(a[j], expectedX[j], 1e-12 * n)
                    << n << " at " << j << (halfZero ? " half zero" : "");
                EXPECT_NEAR(b[j], expectedY[j], 1e-12 * n)
                    << n << " at " << j << (halfZero ? " half zero" : "");
            }
        }
    }
}

// Runs interleaved input through the equaliser in uneven blocks and collects what comes out.
std::vector<double> Equalize(CEqualizer& eq, const std::vector<double>& input, int channels) {
    std::vector<double> out;
    size_t pos = 0;
    const int blocks[] = {1000, 37, 4096, 511, 2};
    for (int i = 0; pos < input.size(); ++i) {
        // Block sizes are in frames, so they are multiplied by the channel count to keep a frame
        // from being split between blocks. In stereo the first block holds 2000 samples and the
        // second 74.
        size_t n = std::min(input.size() - pos, static_cast<size_t>(blocks[i % 5]) * channels);
        std::vector<double> block(input.begin() + pos, input.begin() + pos + n);
        eq.Process(block.data(), static_cast<int>(n));
        int count = static_cast<int>(n);
        // count goes in as the room in the block and comes back as the number of samples
        // delivered, possibly 0. Nothing is flushed after the last block, so the result can be
        // shorter than the input and callers check its size first.
        eq.GetOutput(block.data(), &count);
        out.insert(out.end(), block.begin(), block.begin() + count);
        pos += n;
    }
    return out;
}

TEST(Equalizer, FlatSettingPassesTheSignalAlignedAfterItsLatency) {
    CEqualizer_FIR eq;
    eq.Init(44100, 2);
    const std::vector<double> in = Noise(2 * 6000, 1);
    const std::vector<double> out = Equalize(eq, in, 2);
    // Without this lower bound an empty result would pass the loop below.
    ASSERT_GT(out.size(), 2 * 5000u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-9) << i;
}

// 510 frames yield nothing; the 511th completes the window and releases 256. Reset has to restore
// that starting state, since a later window without it would yield 511.
TEST(Equalizer, FirstWindowAfterResetYieldsHalfAWindow) {
    CEqualizer_FIR eq;
    eq.Init(44100, 1);
    std::vector<double> block = Noise(511, 2);
    eq.Process(block.data(), 510);
    int count = 510;
    eq.GetOutput(block.data(), &count);
    EXPECT_EQ(count, 0);
    eq.Process(block.data() + 510, 1);
    count = 511;
    eq.GetOutput(block.data(), &count);
    EXPECT_EQ(count, 256);
    eq.Reset();
    block = Noise(511, 3);
    eq.Process(block.data(), 511);
    count = 511;
    eq.GetOutput(block.data(), &count);
    EXPECT_EQ(count, 256);
}

TEST(Equalizer, EqualBandsScaleByTheirSummedGain) {
    // Gains are in decibels, so band and preamp add before conversion: 2 and -5 make -3 dB, a
    // factor of about 0.708. Equal bands give a flat response, which is why the output can be
    // compared sample by sample with the scaled input.
    struct Case {
        LONG band, preamp;
        double factor;
    } cases[] = {{6, 0, std::pow(10.0, 6.0 / 20)},
                 {2, -5, std::pow(10.0, -3.0 / 20)},
                 {0, -12, std::pow(10.0, -12.0 / 20)}};
    for (const Case& c : cases) {
        CEqualizer_FIR eq;
        eq.Init(44100, 1);
        EQ_DATA d{};
        for (LONG& g : d.nEqfactor)
            g = c.band;
        d.nPreamp = c.preamp;
        eq.SetParams(d);
        const std::vector<double> in = Noise(3000, 4);
        const std::vector<double> out = Equalize(eq, in, 1);
        ASSERT_GT(out.size(), 2000u);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], in[i] * c.factor, 1e-9) << c.band << " " << i;
    }
}

TEST(Equalizer, BandsAboveHalfTheRateAreIgnored) {
    // At 8000 Hz band 7 holds everything above 2000 Hz, so raising bands 8 and 9 changes nothing.
    CEqualizer_FIR eq;
    eq.Init(8000, 1);
    EQ_DATA d{};
    // 12 dB is a factor of nearly 4, so any leak of these two gains into the audible bands would
    // far exceed the 1e-9 tolerance.
    d.nEqfactor[8] = 12;
    d.nEqfactor[9] = 12;
    eq.SetParams(d);
    const std::vector<double> in = Noise(3000, 5);
    const std::vector<double> out = Equalize(eq, in, 1);
    ASSERT_GT(out.size(), 2000u);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-9) << i;
}

TEST(Equalizer, CutsTheBandOfASine) {
    // A 1414 Hz sine lies inside band 6 (1000-2000 Hz); cutting that band by 12 dB attenuates it.
    CEqualizer_FIR eq;
    eq.Init(44100, 1);
    EQ_DATA d{};
    d.nEqfactor[6] = -12;
    eq.SetParams(d);
    std::vector<double> in(20000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(2 * M_PI * 1414.0 * i / 44100);
    const std::vector<double> out = Equalize(eq, in, 1);
    double peak = 0;
    // The onset of the sine spreads over other frequencies, so the first 5000 samples are left out
    // of the peak. What follows should peak near 10^(-12/20), about 0.251.
    for (size_t i = 5000; i < out.size(); ++i)
        peak = std::max(peak, std::fabs(out[i]));
    EXPECT_NEAR(peak, std::pow(10.0, -12.0 / 20), 0.03);
}

TEST(Equalizer, FiltersAtMostTenChannels) {
    for (int channels : {6, 12}) {
        CEqualizer_FIR eq;
        eq.Init(44100, channels);
        EQ_DATA d{};
        for (LONG& g : d.nEqfactor)
            g = -6;
        eq.SetParams(d);
        std::vector<double> block(static_cast<size_t>(channels) * 1022, 0.5);
        eq.Process(block.data(), static_cast<int>(block.size()));
        int count = static_cast<int>(block.size());
        eq.GetOutput(block.data(), &count);
        // 1022 frames fill two windows: 256 frames come from the first and 511 from the second,
        // 767 per channel.
        ASSERT_EQ(count, channels * (256 + 511));
        const double cut = 0.5 * std::pow(10.0, -6.0 / 20);
        // Frame 300 falls in the output of the second window. With 12 channels, channels 10 and 11
        // must come through at 0.5, while the first ten drop to about 0.25.
        for (int c = 0; c < channels; ++c)
            EXPECT_NEAR(block[static_cast<size_t>(300 * channels + c)], c < 10 ? cut : 0.5, 1e-9)
                << channels << " " << c;
    }
}

TEST(Equalizer, ChannelsFilteredTogetherMatchEachFilteredAlone) {
    // Three channels: the first two share one transform, the third is filtered on its own.
    EQ_DATA d{};
    const LONG gains[10] = {6, -3, 0, 9, -12, 4, 2, -6, 3, -1};
    std::copy(std::begin(gains), std::end(gains), d.nEqfactor);
    CEqualizer_FIR together;
    together.Init(44100, 3);
    together.SetParams(d);
    const std::vector<double> in = Noise(3 * 4000, 6);
    const std::vector<double> out = Equalize(together, in, 3);
    ASSERT_GT(out.size(), 3 * 3000u);
    for (int c = 0; c < 3; ++c) {
        CEqualizer_FIR alone;
        alone.Init(44100, 1);
        alone.SetParams(d);
        std::vector<double> channel;
        for (size_t i = c; i < in.size(); i += 3)
            channel.push_back(in[i]);
        // Equalize counts its blocks in frames, so this one-channel run is cut at the same frames
        // as the three-channel run and yields as many of them.
        const std::vector<double> expected = Equalize(alone, channel, 1);
        for (size_t i = 0; i < out.size() / 3; ++i)
            ASSERT_NEAR(out[3 * i + c], expected[i], 1e-12) << c << " " << i;
    }
}

TEST(Equalizer, EveryKernelSetFiltersAlike) {
    EQ_DATA d{};
    const LONG gains[10] = {6, -3, 0, 9, -12, 4, 2, -6, 3, -1};
    std::copy(std::begin(gains), std::end(gains), d.nEqfactor);
    const std::vector<double> in = Noise(2 * 6000, 7);
    std::vector<std::vector<double>> outs;
    for (const FftKernels* kernels : AvailableKernels()) {
        // The chosen set is in force while the equaliser is built and configured. It is reset with
        // nullptr ahead of the assertions, so a failure cannot leave it set for later tests.
        UseFftKernels(kernels);
        CEqualizer_FIR eq;
        eq.Init(44100, 2);
        eq.SetParams(d);
        UseFftKernels(nullptr);
        outs.push_back(Equalize(eq, in, 2));
    }
    for (const std::vector<double>& out : outs) {
        ASSERT_EQ(out.size(), outs[0].size());
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], outs[0][i], 1e-12) << i;
    }
}

TEST(Equalizer, NewSettingTakesEffectAtTheNextBlock) {
    CEqualizer_FIR eq;
    eq.Init(44100, 1);
    std::vector<double> block(511, 1.0);
    eq.Process(block.data(), 511);
    EQ_DATA d{};
    for (LONG& g : d.nEqfactor)
        g = -20;
    // The window was filled before this call, so the 256 samples fetched next must still carry the
    // flat setting.
    eq.SetParams(d);
    int count = 511;
    eq.GetOutput(block.data(), &count);
    ASSERT_EQ(count, 256);
    EXPECT_NEAR(block[100], 1.0, 1e-9);  // designed before the change
    // Three more windows move past everything filtered under the old setting. The last sample of
    // the third must show -20 dB, a factor of 0.1.
    for (int i = 0; i < 3; ++i) {
        std::vector<double> more(511, 1.0);
        eq.Process(more.data(), 511);
        count = 511;
        eq.GetOutput(more.data(), &count);
        block = more;
    }
    EXPECT_NEAR(block[510], 0.1, 1e-9);
}

}  // namespace
