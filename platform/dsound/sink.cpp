#include "platform/dsound/sink.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/base/debug_channel.h"
#include "platform/base/device_notice.h"

namespace vireola::dsound {
namespace {

void SayOnce(std::atomic<bool>& said, const std::string& text) {
    if (!said.exchange(true))
        vireola::debug::Say(vireola::debug::Area::sound, "%s", text.c_str());
}

class NullSink : public Sink {
public:
    bool SelfPaced() const override { return false; }
    bool Discards() const override { return true; }
    Result Write(const BYTE*, size_t) override { return Result::Done; }
};

// Appends what is played to one WAV file per process (per output path). The first buffer that plays
// fixes the file's format; sound of buffers in another format is left out, and buffers that play at
// the same time are written one after the other, not mixed.
class WavFile {
public:
    static WavFile& Instance() {
        static WavFile file;
        return file;
    }

    void Append(const std::string& path, const WAVEFORMATEX& format, const BYTE* data, size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (path != path_) {
            // A new output path (a test, a tool) starts a new file.
            if (file_ != nullptr)
                std::fclose(file_);
            file_ = nullptr;
            failed_ = false;
            path_ = path;
        }
        if (file_ == nullptr && !failed_)
            Open(path, format);
        if (file_ == nullptr)
            return;
        if (std::memcmp(&format_, &format, sizeof(WAVEFORMATEX)) != 0) {
            static std::atomic<bool> said{false};
            SayOnce(said, "the WAV output keeps the format of the first sound; another format was left out");
            return;
        }
        if (std::fwrite(data, 1, bytes, file_) != bytes)
            return;
        data_bytes_ += bytes;
        PatchSizes();
    }

    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (file_ != nullptr)
            std::fclose(file_);
        file_ = nullptr;
    }

private:
    ~WavFile() { Close(); }

    void Open(const std::string& path, const WAVEFORMATEX& format) {
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            failed_ = true;
            static std::atomic<bool> said{false};
            SayOnce(said, "cannot write the WAV output " + path);
            return;
        }
        format_ = format;
        const bool plain = format.wFormatTag == WAVE_FORMAT_PCM;
        fmt_bytes_ = plain ? 16u : 18u + format.cbSize;
        const uint32_t zero = 0;
        std::fwrite("RIFF", 1, 4, file_);
        std::fwrite(&zero, 4, 1, file_);
        std::fwrite("WAVEfmt ", 1, 8, file_);
        std::fwrite(&fmt_bytes_, 4, 1, file_);
        std::fwrite(&format, 1, fmt_bytes_, file_);
        std::fwrite("data", 1, 4, file_);
        std::fwrite(&zero, 4, 1, file_);
        data_bytes_ = 0;
        PatchSizes();
    }

    // Keeps the header right after every write, so the file is whole even if the process dies.
    void PatchSizes() {
        const long end = std::ftell(file_);
        const uint32_t riff = static_cast<uint32_t>(4 + 8 + fmt_bytes_ + 8 + data_bytes_);
        const uint32_t data = static_cast<uint32_t>(data_bytes_);
        std::fseek(file_, 4, SEEK_SET);
        std::fwrite(&riff, 4, 1, file_);
        std::fseek(file_, static_cast<long>(12 + 8 + fmt_bytes_ + 4), SEEK_SET);
        std::fwrite(&data, 4, 1, file_);
        std::fseek(file_, end, SEEK_SET);
        std::fflush(file_);
    }

    std::mutex mutex_;
    std::string path_;
    FILE* file_ = nullptr;
    bool failed_ = false;
    WAVEFORMATEX format_{};
    uint32_t fmt_bytes_ = 0;
    uint64_t data_bytes_ = 0;
};

class WavSink : public Sink {
public:
    WavSink(std::string path, const WAVEFORMATEX& format) : path_(std::move(path)), format_(format) {}
    bool SelfPaced() const override { return false; }
    Result Write(const BYTE* data, size_t bytes) override {
        WavFile::Instance().Append(path_, format_, data, bytes);
        return Result::Done;
    }

private:
    std::string path_;
    WAVEFORMATEX format_;
};

bool IsFloat(const WAVEFORMATEX& f) {
    if (f.wFormatTag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.cbSize >= 22) {
        const auto& x = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f);
        return x.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    return false;
}

class AlsaSink : public Sink {
public:
    ~AlsaSink() override {
        if (pcm_ != nullptr) {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
        }
        if (interrupt_ >= 0)
            close(interrupt_);
    }

    // Returns an error text, empty on success.
    std::string Open(const WAVEFORMATEX& f) {
        snd_pcm_format_t format;
        switch (f.wBitsPerSample) {
            case 8:
                format = SND_PCM_FORMAT_U8;
                break;
            case 16:
                format = SND_PCM_FORMAT_S16_LE;
                break;
            case 24:
                format = SND_PCM_FORMAT_S24_3LE;
                break;
            case 32:
                format = IsFloat(f) ? SND_PCM_FORMAT_FLOAT_LE : SND_PCM_FORMAT_S32_LE;
                break;
            default:
                return "unsupported sample width";
        }
        interrupt_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (interrupt_ < 0)
            return "no event descriptor";
        int err = snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            pcm_ = nullptr;
            return snd_strerror(err);
        }
        frame_bytes_ = f.nBlockAlign;
        // Periods of about 50 ms, three of them queued in the device: the backend wakes 20 times a
        // second, and the reported cursor stays within about 150 ms of what is heard.
        if (!SetPeriods(format, f, 50000, 3)) {
            err = snd_pcm_set_params(pcm_, format, SND_PCM_ACCESS_RW_INTERLEAVED, f.nChannels,
                                     f.nSamplesPerSec, 1, 100000);
            if (err < 0)
                return snd_strerror(err);
            snd_pcm_uframes_t buffer = 0, period = 0;
            if (snd_pcm_get_params(pcm_, &buffer, &period) == 0)
                period_frames_ = period;
        }
        if (period_frames_ == 0)
            period_frames_ = f.nSamplesPerSec / 50;
        return {};
    }

    bool SelfPaced() const override { return true; }
    size_t PeriodBytes() const override { return period_frames_ * frame_bytes_; }

    Result Write(const BYTE* data, size_t bytes) override {
        snd_pcm_uframes_t frames = bytes / frame_bytes_;
        while (frames > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, frames);
            if (n == -EAGAIN) {
                const Result waited = WaitForRoom();
                if (waited != Result::Done)
                    return waited;
                continue;
            }
            if (n < 0) {
                n = snd_pcm_recover(pcm_, static_cast<int>(n), 1);
                if (n < 0)
                    return Result::Gone;
                continue;
            }
            frames -= static_cast<snd_pcm_uframes_t>(n);
            data += static_cast<size_t>(n) * frame_bytes_;
        }
        return Result::Done;
    }

    void Interrupt() override {
        const uint64_t one = 1;
        if (write(interrupt_, &one, sizeof one) < 0) {
            // The counter is already set: the wait ends all the same.
        }
    }

    size_t LatencyBytes() override {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
            return 0;
        return static_cast<size_t>(delay) * frame_bytes_;
    }

private:
    bool SetPeriods(snd_pcm_format_t format, const WAVEFORMATEX& f, unsigned periodUs, unsigned periods) {
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_hw_params_alloca(&hw);
        unsigned rate = f.nSamplesPerSec;
        int dir = 0;
        snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(uint64_t(rate) * periodUs / 1000000);
        unsigned count = periods;
        if (snd_pcm_hw_params_any(pcm_, hw) < 0 ||
            snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
            snd_pcm_hw_params_set_format(pcm_, hw, format) < 0 ||
            snd_pcm_hw_params_set_channels(pcm_, hw, f.nChannels) < 0 ||
            snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0) < 0 ||
            snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, &dir) < 0 ||
            snd_pcm_hw_params_set_periods_near(pcm_, hw, &count, &dir) < 0 || snd_pcm_hw_params(pcm_, hw) < 0)
            return false;
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        if (snd_pcm_sw_params_current(pcm_, sw) < 0 ||
            snd_pcm_sw_params_set_avail_min(pcm_, sw, period) < 0 ||
            snd_pcm_sw_params_set_start_threshold(pcm_, sw, period) < 0 || snd_pcm_sw_params(pcm_, sw) < 0)
            return false;
        period_frames_ = period;
        return true;
    }

    // Sleeps until the device has room for a period or Interrupt is called.
    Result WaitForRoom() {
        const int count = snd_pcm_poll_descriptors_count(pcm_);
        if (count <= 0)
            return Result::Gone;
        std::vector<pollfd> fds(static_cast<size_t>(count) + 1);
        snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count));
        fds[count] = {interrupt_, POLLIN, 0};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return Result::Gone;
            }
            if (fds[count].revents & POLLIN) {
                uint64_t value = 0;
                if (read(interrupt_, &value, sizeof value) < 0) {
                    // Another reader took it; the interruption stands.
                }
                return Result::Interrupted;
            }
            unsigned short events = 0;
            snd_pcm_poll_descriptors_revents(pcm_, fds.data(), static_cast<unsigned>(count), &events);
            if (events & (POLLERR | POLLHUP | POLLNVAL)) {
                // An underrun is recovered by the next write; a device that went away is not.
                return snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED ? Result::Gone : Result::Done;
            }
            if (events & POLLOUT)
                return Result::Done;
        }
    }

    snd_pcm_t* pcm_ = nullptr;
    size_t frame_bytes_ = 1;
    snd_pcm_uframes_t period_frames_ = 0;
    int interrupt_ = -1;
};

}  // namespace

std::unique_ptr<Sink> OpenSink(const std::string& spec, const WAVEFORMATEX& format) {
    if (spec.rfind("wav:", 0) == 0 && spec.size() > 4)
        return std::make_unique<WavSink>(spec.substr(4), format);
    if (spec == "alsa" || spec.empty()) {
        auto sink = std::make_unique<AlsaSink>();
        std::string error = sink->Open(format);
        if (error.empty())
            return sink;
        // Said once on the channel and told once to the program, which shows it to the user.
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) {
            vireola::debug::Say(vireola::debug::Area::sound, "no sound device (%s); playing silently", error.c_str());
            ReportDeviceNotice(DeviceNotice::NoSoundDevice);
        }
        return std::make_unique<NullSink>();
    }
    if (spec != "null") {
        static std::atomic<bool> said{false};
        SayOnce(said, "unknown audio backend \"" + spec + "\"; playing silently");
    }
    return std::make_unique<NullSink>();
}

}  // namespace vireola::dsound
