#include "playback/equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 2 pi as the filters have always been designed with (a float rounding of it).
constexpr double kTwoPi = 6.2831854820251465;

// Band edges in Hz; the last band reaches to the sampling rate.
constexpr double kEdges[11] = {0, 32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 0};

double Sinc(double x) {
    return x == 0.0 ? 1.0 : std::sin(x) / x;
}

// Ideal low pass up to f: 2f/fs sinc(2 pi f n / fs).
double LowPass(int n, double f, double fs) {
    return 2.0 * f / fs * Sinc(kTwoPi * f * n / fs);
}

std::vector<CFirChannel::Band> BuildBandList(const double gains[10], const double edges[11], double fs) {
    std::vector<CFirChannel::Band> bands(10);
    for (int i = 0; i < 10; ++i)
        bands[i] = {edges[i], i < 9 ? edges[i + 1] : fs, gains[i]};
    return bands;
}

// Sum of band-pass pieces: the first band as a low pass, each following band whose upper edge lies
// below fs/2 as a difference of low passes, and the band where that run stops as the high-pass rest.
double IdealResponse(int n, const std::vector<CFirChannel::Band>& bands, double fs) {
    double value = bands[0].gain * LowPass(n, bands[0].upper, fs);
    size_t i = 1;
    while (i + 1 < bands.size() && bands[i].upper < fs / 2) {
        value += bands[i].gain * (LowPass(n, bands[i].upper, fs) - LowPass(n, bands[i - 1].upper, fs));
        ++i;
    }
    const double delta = n == 0 ? 1.0 : 0.0;
    value += bands[i].gain * (delta - LowPass(n, bands[i - 1].upper, fs));
    return value;
}

}  // namespace

CFirChannel::CFirChannel(int bits) : m_window((1 << (bits - 1)) - 1), m_size(1 << bits) {
    m_factorial.resize(16);
    m_factorial[0] = 1.0;
    for (int k = 1; k < 16; ++k)
        m_factorial[k] = m_factorial[k - 1] * k;
    m_i0beta = BesselI0(Beta());
    m_spectrum[0].assign(m_size, 0.0);
    m_spectrum[1].assign(m_size, 0.0);
    m_pairSpectrum[0].assign(2 * static_cast<size_t>(m_size), 0.0);
    m_pairSpectrum[1].assign(2 * static_cast<size_t>(m_size), 0.0);
    m_designBlock.assign(m_size, 0.0);
    m_filterBlock.assign(m_size, 0.0);
    m_tail.assign(m_size - m_window, 0.0);
}

double CFirChannel::Beta() const {
    const double a = m_attenuation;
    if (a <= 21.0)
        return 0.0;
    if (a <= 50.0)
        return 0.5842 * std::pow(a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    return 0.1102 * (a - 8.7);
}

double CFirChannel::BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k <= 15; ++k) {
        term *= (x / 2.0) / k;
        sum += term * term;
    }
    return sum;
}

void CFirChannel::Design(const double gains[10], int sampleRate, const double edges[11]) {
    const double fs = sampleRate;
    const std::vector<Band> bands = BuildBandList(gains, edges, fs);
    const double beta = Beta();
    const int half = m_window / 2;  // 255
    const double span = 2.0 * half;
    for (int i = 0; i < m_window; ++i) {
        const int n = i - half;
        const double r = 1.0 - 4.0 * n * n / (span * span);
        const double w = BesselI0(beta * std::sqrt(std::max(0.0, r))) / m_i0beta;
        m_designBlock[i] = IdealResponse(n, bands, fs) * w;
    }
    std::fill(m_designBlock.begin() + m_window, m_designBlock.end(), 0.0);
    m_fft.Transform(m_size, 1, m_designBlock.data());
    const int target = m_active == 1 ? 2 : 1;
    m_spectrum[target - 1] = m_designBlock;
    m_fft.PairSpectrum(m_size, m_designBlock.data(), m_pairSpectrum[target - 1].data());
    m_pending = target;
    ++m_designs;
}

void CFirChannel::Filter(const double* samples, int count, int stride) {
    FilterBlocks(this, samples, nullptr, nullptr, count, stride);
}

bool CFirChannel::InStepWith(const CFirChannel& other) const {
    return m_size == other.m_size && m_designs == other.m_designs && m_active == other.m_active &&
           m_pending == other.m_pending && m_fill == other.m_fill && m_skip == other.m_skip;
}

void CFirChannel::FilterPair(CFirChannel& a, const double* samplesA, CFirChannel& b, const double* samplesB,
                             int count, int stride) {
    FilterBlocks(&a, samplesA, &b, samplesB, count, stride);
}

// Both channels in step take the same frames and fill whole windows together; then one transform of
// the pair serves both (with a's spectrum, the same as b's: both were designed with the same gains).
void CFirChannel::FilterBlocks(CFirChannel* a, const double* samplesA, CFirChannel* b, const double* samplesB,
                               int count, int stride) {
    CFirChannel* const channels[2] = {a, b};
    const double* const samples[2] = {samplesA, samplesB};
    const int n = b != nullptr ? 2 : 1;
    for (int c = 0; c < n; ++c)
        channels[c]->Activate();
    int taken = 0;
    while (a->m_fill + (count - taken) >= a->m_window) {
        const int need = a->m_window - a->m_fill;
        // The pair transform does not read the upper half, which holds no window.
        const bool halfRead = b != nullptr && 2 * a->m_window < a->m_size;
        for (int c = 0; c < n; ++c) {
            channels[c]->Fill(samples[c], taken, need, stride);
            channels[c]->StartBlock(halfRead);
        }
        taken += need;
        // Forward transform, bin products with the active spectrum, inverse transform.
        if (b != nullptr)
            a->m_fft.ConvolvePair(a->m_size, a->m_pairSpectrum[a->m_active - 1].data(),
                                  a->m_filterBlock.data(), b->m_filterBlock.data(), halfRead);
        else
            a->m_fft.Convolve(a->m_size, a->m_spectrum[a->m_active - 1].data(), a->m_filterBlock.data());
        for (int c = 0; c < n; ++c)
            channels[c]->EndBlock();
    }
    for (int c = 0; c < n; ++c)
        channels[c]->Fill(samples[c], taken, count - taken, stride);
}

void CFirChannel::Activate() {
    if (m_pending != 0) {
        m_active = m_pending;
        m_pending = 0;
    }
}

// The window fills in place at the front of the filter block, which the transform then works on.
void CFirChannel::Fill(const double* samples, int first, int n, int stride) {
    double* window = m_filterBlock.data() + m_fill;
    samples += static_cast<size_t>(first) * stride;
    for (int i = 0; i < n; ++i)
        window[i] = samples[static_cast<size_t>(i) * stride];
    m_fill += n;
}

void CFirChannel::StartBlock(bool halfRead) {
    std::fill(m_filterBlock.begin() + m_window, m_filterBlock.begin() + (halfRead ? m_size / 2 : m_size),
              0.0);
}

// Overlap-add: the block's first window of output plus what the previous block left beyond its
// window goes straight into the queue; the rest of the block is left for the next one.
void CFirChannel::EndBlock() {
    const double* a = m_filterBlock.data();
    const double scale = 2.0 / m_size;
    const int skip = m_skip ? m_window / 2 : 0;
    const int out = m_window - skip;
    if (static_cast<size_t>(m_read + m_queued + out) > m_queue.size()) {
        std::copy(m_queue.begin() + m_read, m_queue.begin() + m_read + m_queued, m_queue.begin());
        m_read = 0;
        if (static_cast<size_t>(m_queued + out) > m_queue.size())
            m_queue.resize(static_cast<size_t>((m_queued + out) / 2048 * 2048 + 2048));
    }
    double* queue = m_queue.data() + m_read + m_queued;
    for (int i = 0; i < out; ++i)
        queue[i] = m_tail[skip + i] + a[skip + i] * scale;
    for (int i = m_window; i < m_size; ++i)
        m_tail[i - m_window] = a[i] * scale;
    m_queued += out;
    m_fill = 0;
    m_skip = false;
}

void CFirChannel::TakeOutput(double* out, int n, int stride) {
    n = std::min(n, m_queued);
    const double* queue = m_queue.data() + m_read;
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(i) * stride] = queue[i];
    m_read = m_queued > n ? m_read + n : 0;
    m_queued -= n;
}

void CFirChannel::Reset() {
    m_fill = 0;
    m_read = 0;
    m_queued = 0;
    m_skip = true;
}

BOOL CEqualizer_FIR::Init(int sampleRate, int channels) {
    m_sampleRate = sampleRate;
    m_channels = channels;
    SetParams(EQ_DATA{});
    return TRUE;
}

HRESULT CEqualizer_FIR::SetParams(const EQ_DATA& params) {
    for (int i = 0; i < 10; ++i)
        m_gains[i] = std::pow(10.0, (params.nEqfactor[i] + params.nPreamp) / 20.0);
    double edges[11];
    std::copy(std::begin(kEdges), std::end(kEdges), edges);
    edges[10] = m_sampleRate;
    for (int c = 0; c < FilteredChannels(); ++c) {
        if (!m_filters[c])
            m_filters[c] = std::make_unique<CFirChannel>(10);
        m_filters[c]->Design(m_gains, m_sampleRate, edges);
    }
    return S_OK;
}

HRESULT CEqualizer_FIR::GetLatency(int* count) {
    if (count != nullptr) {
        int total = 0;
        for (int c = 0; c < FilteredChannels(); ++c)
            if (m_filters[c])
                total += m_filters[c]->Queued();
        *count = total;
    }
    return E_NOTIMPL;
}

HRESULT CEqualizer_FIR::Process(const double* samples, int count) {
    if (m_channels <= 0 || samples == nullptr)
        return S_OK;
    const int frames = count / m_channels;
    // Neighbouring channels in step share one transform.
    int c = 0;
    for (; c + 1 < FilteredChannels(); c += 2) {
        CFirChannel* a = m_filters[c].get();
        CFirChannel* b = m_filters[c + 1].get();
        if (a != nullptr && b != nullptr && a->InStepWith(*b)) {
            CFirChannel::FilterPair(*a, samples + c, *b, samples + c + 1, frames, m_channels);
            continue;
        }
        if (a != nullptr)
            a->Filter(samples + c, frames, m_channels);
        if (b != nullptr)
            b->Filter(samples + c + 1, frames, m_channels);
    }
    if (c < FilteredChannels() && m_filters[c])
        m_filters[c]->Filter(samples + c, frames, m_channels);
    return S_OK;
}

HRESULT CEqualizer_FIR::GetOutput(double* samples, int* count) {
    if (count == nullptr)
        return E_POINTER;
    if (m_channels <= 0 || samples == nullptr) {
        *count = 0;
        return S_OK;
    }
    int frames = *count / m_channels;
    for (int c = 0; c < FilteredChannels(); ++c) {
        if (!m_filters[c])
            continue;
        frames = std::min(frames, m_filters[c]->Queued());
        m_filters[c]->TakeOutput(samples + c, frames, m_channels);
    }
    *count = frames * m_channels;
    return S_OK;
}

HRESULT CEqualizer_FIR::Reset() {
    for (auto& f : m_filters)
        if (f)
            f->Reset();
    return S_OK;
}
