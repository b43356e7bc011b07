/*
 * Turns a switch text into a bit mask with one bit per area and sends printf-style lines to
 * standard error or to the program's sink. The mask is read once, at the first query or by an
 * explicit configuration, and a trace call tests its area's bit before formatting anything. Trace
 * and user messages meet in Emit, which builds the line in a stack buffer and only then picks the
 * destination.
 */
#include "platform/base/debug_channel.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>

namespace vireola::debug {
namespace {

// The order must match Area, since the index is the bit number; the assertion checks only the
// count.
constexpr const char* kNames[] = {"com", "ui", "x11", "sound", "net", "app", "output"};
static_assert(std::size(kNames) == static_cast<size_t>(Area::count));

std::atomic<unsigned> g_areas{0};
std::atomic<Sink> g_sink{nullptr};
std::once_flag g_read;

// Applies the items from left to right to an empty mask, so a later item wins: "all,-x11" gives
// 127, then clears bit 2 and leaves 123, while "-x11,all" ends at 127.
unsigned Parse(std::string_view spec) {
    unsigned areas = 0;
    while (!spec.empty()) {
        const size_t comma = spec.find(',');
        std::string_view item = spec.substr(0, comma);
        spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
        while (!item.empty() && item.front() == ' ')
            item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ')
            item.remove_suffix(1);
        bool off = false;
        if (!item.empty() && (item.front() == '+' || item.front() == '-')) {
            off = item.front() == '-';
            item.remove_prefix(1);
        }
        if (item.empty())
            continue;
        unsigned bits = 0;
        if (item == "all") {
            bits = (1u << static_cast<unsigned>(Area::count)) - 1;
        } else {
            for (unsigned i = 0; i < std::size(kNames); ++i)
                if (item == kNames[i])
                    bits = 1u << i;
        }
        if (bits == 0)
            std::fprintf(stderr,
                         "vireola: VIREOLA_DEBUG names no area \"%.*s\" (areas: all, com, ui, x11, "
                         "sound, net, app, output)\n",
                         static_cast<int>(item.size()), item.data());
        areas = off ? areas & ~bits : areas | bits;
    }
    return areas;
}

void ReadEnvironment() {
    const char* spec = std::getenv("VIREOLA_DEBUG");
    g_areas = spec ? Parse(spec) : 0;
}

void Emit(Area area, const char* prefix, const char* format, va_list args) {
    char text[1024];
    int n = std::snprintf(text, sizeof text, "%s", prefix);
    if (n < 0 || n >= static_cast<int>(sizeof text))
        n = 0;
    const int m = std::vsnprintf(text + n, sizeof text - n, format, args);
    // vsnprintf returns the length the whole text would have had, so the size is capped at 1023;
    // that keeps one byte for the terminator or the line end written below.
    size_t size = m < 0 ? n : std::min(sizeof text - 1, static_cast<size_t>(n) + m);
    while (size > 0 && text[size - 1] == '\n')
        --size;
    text[size] = 0;
    if (Sink sink = g_sink.load()) {
        sink(area, std::string_view(text, size));
        return;
    }
    text[size] = '\n';  // one write, so lines of threads do not interleave
    std::fwrite(text, 1, size + 1, stderr);
}

}  // namespace

const char* AreaName(Area area) {
    return area < Area::count ? kNames[static_cast<unsigned>(area)] : "?";
}

bool On(Area area) {
    std::call_once(g_read, ReadEnvironment);
    return (g_areas.load(std::memory_order_relaxed) >> static_cast<unsigned>(area)) & 1u;
}

void Trace(Area area, const char* format, ...) {
    if (!On(area))
        return;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "vireola[%s]: ", AreaName(area));
    va_list args;
    va_start(args, format);
    Emit(area, prefix, format, args);
    va_end(args);
}

void Say(Area area, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Emit(area, "vireola: ", format, args);
    va_end(args);
}

void SetSink(Sink sink) {
    g_sink = sink;
}

void Configure(const char* spec) {
    // Uses up the once flag, so that a later On does not read the environment over the areas set
    // here.
    std::call_once(g_read, [] {});
    if (spec)
        g_areas = Parse(spec);
    else
        ReadEnvironment();
}

}  // namespace vireola::debug
