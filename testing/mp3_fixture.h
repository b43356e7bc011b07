// A long constant-rate MP3 made from a fixture: its audio frames repeated behind its ID3v2 tag.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace vireola::testing {

// `fixture` is a file of testing/data; empty when it cannot be read.
inline std::string RepeatedMp3(const std::string& fixture, int repeats) {
    std::ifstream in(fixture, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    size_t tag = 0;
    if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0) {
        auto b = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(file[i]) & 0x7f); };
        tag = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9));
    }
    if (tag > file.size())
        return {};
    std::string song = file.substr(0, tag);
    for (int i = 0; i < repeats; ++i)
        song.append(file, tag, std::string::npos);
    return song;
}

}  // namespace vireola::testing
