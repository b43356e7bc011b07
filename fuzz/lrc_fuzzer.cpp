// A lyric file: decoded from its bytes, parsed, and asked for the line of every time.
#include <cstdlib>

#include "common/lrc_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLrcDocument document;
    const BOOL timed = document.ParseLrcText(DecodeLrcBytes(data, size));
    const auto& lines = document.Lines();
    if (timed != !lines.empty())
        std::abort();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Sorted by time, one line a time, no line longer than the limit, and each found at its time.
        if ((i > 0 && lines[i - 1].timeMs >= lines[i].timeMs) || lines[i].text.size() > kLrcLineLimit ||
            document.FindLineIndex(lines[i].timeMs) != static_cast<int>(i))
            std::abort();
    }
    if (!lines.empty() && document.FindLineIndex(lines.front().timeMs - 1) != -1 &&
        lines.front().timeMs != LONG(0x80000000))
        std::abort();
    return 0;
}
