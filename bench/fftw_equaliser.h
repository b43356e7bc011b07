// The equaliser's filter done with FFTW, as the reference of the equaliser benchmark: the same taps,
// the same 511-sample windows zero-padded to 1024 points, overlap-add, the same half-window skip after
// a reset and the same in-place output as CEqualizer's Process and GetOutput. FFTW plans its
// transforms (and chooses its instruction set) before the timed loop.
#pragma once

#include <fftw3.h>

#include <algorithm>
#include <cstring>
#include <vector>

class FftwEqualiser {
public:
    static constexpr int kSize = 1024;
    static constexpr int kWindow = 511;
    static constexpr int kBins = kSize / 2 + 1;

    // taps: the filter's 511 taps. batched: both channels' transforms in one FFTW plan.
    FftwEqualiser(const std::vector<double>& taps, int channels, bool batched)
        : m_channels(channels), m_batched(batched) {
        m_block = fftw_alloc_real(static_cast<size_t>(kSize) * channels);
        m_spectrum = fftw_alloc_complex(static_cast<size_t>(kBins) * channels);
        const unsigned flags = FFTW_PATIENT;
        if (batched) {
            int n = kSize;
            m_forward = fftw_plan_many_dft_r2c(1, &n, channels, m_block, nullptr, 1, kSize, m_spectrum,
                                               nullptr, 1, kBins, flags);
            m_inverse = fftw_plan_many_dft_c2r(1, &n, channels, m_spectrum, nullptr, 1, kBins, m_block,
                                               nullptr, 1, kSize, flags);
        } else {
            m_forward = fftw_plan_dft_r2c_1d(kSize, m_block, m_spectrum, flags);
            m_inverse = fftw_plan_dft_c2r_1d(kSize, m_spectrum, m_block, flags);
        }
        // The filter's spectrum, with the inverse transform's 1/n folded in.
        std::fill(m_block, m_block + kSize, 0.0);
        std::copy(taps.begin(), taps.end(), m_block);
        fftw_plan design = fftw_plan_dft_r2c_1d(kSize, m_block, m_spectrum, FFTW_ESTIMATE);
        fftw_execute(design);
        fftw_destroy_plan(design);
        m_filter.resize(2 * kBins);
        for (int k = 0; k < kBins; ++k) {
            m_filter[2 * k] = m_spectrum[k][0] / kSize;
            m_filter[2 * k + 1] = m_spectrum[k][1] / kSize;
        }
        m_tail.assign(static_cast<size_t>(kSize) * channels, 0.0);
        m_queue.resize(channels);
        Reset();
    }
    ~FftwEqualiser() {
        fftw_destroy_plan(m_forward);
        fftw_destroy_plan(m_inverse);
        fftw_free(m_block);
        fftw_free(m_spectrum);
    }
    FftwEqualiser(const FftwEqualiser&) = delete;
    FftwEqualiser& operator=(const FftwEqualiser&) = delete;

    void Reset() {
        m_fill = 0;
        m_skip = true;
        std::fill(m_tail.begin(), m_tail.end(), 0.0);
        for (auto& q : m_queue)
            q.clear();
        m_read = 0;
    }

    // Filters count interleaved samples and writes the filtered ones that are ready back in place;
    // returns how many it wrote.
    int Process(double* samples, int count) {
        const int frames = count / m_channels;
        int taken = 0;
        while (m_fill + (frames - taken) >= kWindow) {
            const int need = kWindow - m_fill;
            Deinterleave(samples, taken, need);
            taken += need;
            FilterWindow();
        }
        Deinterleave(samples, taken, frames - taken);
        const int ready = std::min(frames, static_cast<int>(m_queue[0].size()) - m_read);
        for (int c = 0; c < m_channels; ++c) {
            const double* q = m_queue[c].data() + m_read;
            for (int i = 0; i < ready; ++i)
                samples[static_cast<size_t>(i) * m_channels + c] = q[i];
        }
        m_read += ready;
        if (m_read > 4096) {
            for (auto& q : m_queue)
                q.erase(q.begin(), q.begin() + m_read);
            m_read = 0;
        }
        return ready * m_channels;
    }

private:
    void Deinterleave(const double* samples, int first, int n) {
        for (int c = 0; c < m_channels; ++c) {
            double* block = m_block + static_cast<size_t>(c) * kSize;
            for (int i = 0; i < n; ++i)
                block[m_fill + i] = samples[static_cast<size_t>(first + i) * m_channels + c];
        }
        m_fill += n;
    }

    void FilterWindow() {
        for (int c = 0; c < m_channels; ++c)
            std::fill(m_block + static_cast<size_t>(c) * kSize + kWindow,
                      m_block + static_cast<size_t>(c + 1) * kSize, 0.0);
        if (m_batched) {
            fftw_execute(m_forward);
            for (int c = 0; c < m_channels; ++c)
                Multiply(m_spectrum + static_cast<size_t>(c) * kBins);
            fftw_execute(m_inverse);
        } else {
            for (int c = 0; c < m_channels; ++c) {
                double* block = m_block + static_cast<size_t>(c) * kSize;
                fftw_complex* spectrum = m_spectrum + static_cast<size_t>(c) * kBins;
                fftw_execute_dft_r2c(m_forward, block, spectrum);
                Multiply(spectrum);
                fftw_execute_dft_c2r(m_inverse, spectrum, block);
            }
        }
        const int skip = m_skip ? kWindow / 2 : 0;
        for (int c = 0; c < m_channels; ++c) {
            const double* block = m_block + static_cast<size_t>(c) * kSize;
            double* tail = m_tail.data() + static_cast<size_t>(c) * kSize;
            std::vector<double>& q = m_queue[c];
            for (int i = skip; i < kWindow; ++i)
                q.push_back(block[i] + tail[i]);
            // What reaches past this window waits for the next one.
            for (int i = 0; i < kSize - kWindow; ++i)
                tail[i] = block[kWindow + i];
        }
        m_skip = false;
        m_fill = 0;
    }

    void Multiply(fftw_complex* spectrum) const {
        const double* h = m_filter.data();
        for (int k = 0; k < kBins; ++k) {
            const double r = spectrum[k][0], i = spectrum[k][1];
            spectrum[k][0] = r * h[2 * k] - i * h[2 * k + 1];
            spectrum[k][1] = r * h[2 * k + 1] + i * h[2 * k];
        }
    }

    const int m_channels;
    const bool m_batched;
    double* m_block;
    fftw_complex* m_spectrum;
    fftw_plan m_forward;
    fftw_plan m_inverse;
    std::vector<double> m_filter;
    std::vector<double> m_tail;
    std::vector<std::vector<double>> m_queue;
    int m_read = 0;
    int m_fill = 0;
    bool m_skip = true;
};
