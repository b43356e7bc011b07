// Tags and song records of 1,000 small MP3 files through AudioFileTag and AudioFileInfo (libfile.so
// by the manifest, as the program reaches them), against a plain TagLib FileRef loop over the same
// files reading the same values; prints the ratios of the processor times.
#include <benchmark/benchmark.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "interfaces/file.h"
#include "platform/atl/atlbase.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/com/task_text.h"
#include "testing/temp_folder.h"

namespace {

constexpr int kFiles = 1000;

struct Files {
    vireola::testing::TempFolder folder;
    std::vector<std::string> paths;
    std::vector<std::u16string> wide;
    Files() {
        for (int i = 0; i < kFiles; ++i) {
            std::string name = "song" + std::to_string(i) + ".mp3";
            std::filesystem::copy_file(std::string(VIREOLA_TEST_DATA) + "/cbr_id3.mp3", folder / name);
            paths.push_back((folder / name).string());
            wide.push_back(folder.Wide(name));
        }
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

void PlainTagLib(benchmark::State& state) {
    size_t characters = 0;
    for (auto _ : state) {
        for (const std::string& path : TheFiles().paths) {
            TagLib::FileRef file(path.c_str());
            if (file.isNull() || !file.tag())
                continue;
            characters +=
                file.tag()->title().size() + file.tag()->artist().size() + file.tag()->album().size();
            if (file.audioProperties())
                characters +=
                    file.audioProperties()->lengthInMilliseconds() + file.audioProperties()->bitrate();
        }
    }
    benchmark::DoNotOptimize(characters);
}

void AudioFileTags(benchmark::State& state) {
    size_t characters = 0;
    for (auto _ : state) {
        for (const std::u16string& path : TheFiles().wide) {
            CComPtr<IAudioFileTag> tag;
            if (FAILED(tag.CoCreateInstance(CLSID_AudioFileTag, nullptr, CLSCTX_INPROC_SERVER)) ||
                FAILED(tag->Load(path.c_str())))
                continue;
            LPWSTR text = nullptr;
            for (auto get :
                 {&IAudioFileTag::get_Title, &IAudioFileTag::get_Artist, &IAudioFileTag::get_Album})
                if (SUCCEEDED((tag->*get)(&text)))
                    characters += vireola::TakeTaskText(text).size();
        }
    }
    benchmark::DoNotOptimize(characters);
}

void AudioFileSongRecords(benchmark::State& state) {
    size_t records = 0;
    for (auto _ : state) {
        // One reader for all the files, as adding files to a list does.
        CComPtr<IAudioFileInfo> info;
        if (FAILED(info.CoCreateInstance(CLSID_AudioFileInfo, nullptr, CLSCTX_INPROC_SERVER)))
            break;
        for (const std::u16string& path : TheFiles().wide) {
            CComPtr<ISongInfo> song;
            if (SUCCEEDED(info->Parse(path.c_str())) && SUCCEEDED(info->GetSongInfo(&song)) && song)
                ++records;
        }
    }
    if (records != static_cast<size_t>(kFiles) * state.iterations())
        state.SkipWithError("a file gave no song record");
}

}  // namespace

// The sound core of each song record runs a thread of its own: processor time of the whole process.
BENCHMARK(PlainTagLib)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(AudioFileTags)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(AudioFileSongRecords)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) ||
        FAILED(VireolaLoadActivationManifest(nullptr))) {
        std::fprintf(stderr, "no COM or no manifest\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.Time("PlainTagLib");
    if (plain > 0)
        std::printf(
            "ratio to plain TagLib (processor time): tags %.3f, song records %.3f (goal: at most 1.2)\n",
            reporter.Time("AudioFileTags") / plain, reporter.Time("AudioFileSongRecords") / plain);
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
