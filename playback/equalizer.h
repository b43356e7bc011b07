// Ten-band equaliser: per channel a linear-phase FIR filter (511 taps, Kaiser window for 96 dB),
// designed from the band gains as a windowed ideal response and applied by FFT overlap-add.
#pragma once

#include <memory>
#include <vector>

#include "interfaces/playback.h"
#include "platform/base/winerror.h"
#include "playback/real_fft.h"

class CEqualizer {
public:
    virtual ~CEqualizer() = default;
    // Stores the rate and channel count and applies a flat setting. Always TRUE.
    virtual BOOL Init(int sampleRate, int channels) = 0;
    virtual HRESULT SetParams(const EQ_DATA& params) = 0;
    // Gives the filtered samples waiting in the channels' queues; returns E_NOTIMPL.
    virtual HRESULT GetLatency(int* count) = 0;
    // Filters count interleaved samples (all channels together).
    virtual HRESULT Process(const double* samples, int count) = 0;
    // Takes up to *count interleaved samples of filtered output; *count becomes what was written.
    virtual HRESULT GetOutput(double* samples, int* count) = 0;
    virtual HRESULT Reset() = 0;
};

class CFirChannel {
public:
    struct Band {
        double lower, upper, gain;
    };

    explicit CFirChannel(int bits);
    // Designs the filter for the gains into the inactive spectrum; it takes effect at the next block.
    void Design(const double gains[10], int sampleRate, const double edges[11]);
    void Filter(const double* samples, int count, int stride);
    // True when the two channels have had the same designs and input, so they can be filtered together.
    bool InStepWith(const CFirChannel& other) const;
    // Filter of two channels in step over the same frames, through one transform.
    static void FilterPair(CFirChannel& a, const double* samplesA, CFirChannel& b, const double* samplesB,
                           int count, int stride);
    void Reset();
    int Queued() const { return m_queued; }
    // Moves up to n samples from the front of the output queue to out[0], out[stride], ...
    void TakeOutput(double* out, int n, int stride);

    static double BesselI0(double x);

private:
    std::vector<double> m_factorial;  // 0! .. 15!
    const double m_attenuation = 96.0;
    double m_i0beta;
    std::vector<double> m_spectrum[2];
    std::vector<double> m_pairSpectrum[2];  // each spectrum arranged for the transform of a channel pair
    unsigned m_designs = 0;
    int m_active = 1;   // 1 or 2
    int m_pending = 0;  // 0 none, 1 or 2
    std::vector<double> m_designBlock;
    std::vector<double> m_filterBlock;
    const int m_window;  // 2^(bits-1) - 1 taps
    const int m_size;  // 2^bits
    int m_fill = 0;
    bool m_skip = true;
    std::vector<double> m_tail;   // what the last block left beyond its window, for the next one
    std::vector<double> m_queue;  // filtered output from m_read on, m_queued samples
    int m_read = 0;
    int m_queued = 0;
    CRealFft m_fft;

    double Beta() const;
    static void FilterBlocks(CFirChannel* a, const double* samplesA, CFirChannel* b, const double* samplesB,
                             int count, int stride);
    void Activate();  // a pending spectrum becomes the active one
    // Appends samples[first * stride], ... (n of them) to the input window.
    void Fill(const double* samples, int first, int n, int stride);
    // The full window zero-padded for the transform (up to half the block when only that is read).
    void StartBlock(bool halfRead);
    void EndBlock();  // the filtered block overlapped with the last one's tail into the queue
};

class CEqualizer_FIR : public CEqualizer {
public:
    BOOL Init(int sampleRate, int channels) override;
    HRESULT SetParams(const EQ_DATA& params) override;
    HRESULT GetLatency(int* count) override;
    HRESULT Process(const double* samples, int count) override;
    HRESULT GetOutput(double* samples, int* count) override;
    HRESULT Reset() override;

    static constexpr int kMaxChannels = 10;

private:
    int FilteredChannels() const { return m_channels < kMaxChannels ? m_channels : kMaxChannels; }

    int m_sampleRate = 0;
    int m_channels = 0;
    double m_gains[10] = {};
    std::unique_ptr<CFirChannel> m_filters[kMaxChannels];
};
