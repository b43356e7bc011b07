// The diagnostics channel: trace lines per area, off unless the environment variable VIREOLA_DEBUG
// turns areas on ("+com,+sound", "all,-x11"; a name without a sign counts as "+"). Lines go to
// standard error, or to the sink a program sets (the trace logger). Messages meant for the user
// (Say) always go out, through the same sink.
//
//   vireola::debug::Trace(vireola::debug::Area::com, "activated %s", name);
//   VIREOLA_TRACE_ONCE(vireola::debug::Area::ui, "not implemented: %s", what);  // first time only
#pragma once

#include <atomic>
#include <string_view>

namespace vireola::debug {

enum class Area : unsigned {
    com,     // activation, class factories, out-of-process servers
    ui,      // windows, skin elements
    x11,     // X protocol errors of the x11 backend
    sound,   // sound devices, decoders, playback
    net,     // HTTP requests, downloads, online services
    app,     // the program's start-up and its windows
    output,  // text written for a debugger (OutputDebugStringW), as it stands, without a prefix
    count
};

// The area's name as VIREOLA_DEBUG spells it.
const char* AreaName(Area area);

// True when the area's lines are on. VIREOLA_DEBUG is read on first use.
bool On(Area area);

// Writes "vireola[<area>]: <text>" when the area is on.
void Trace(Area area, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes "vireola: <text>" whatever the areas: a message for the user.
void Say(Area area, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Where finished lines go (without the line end); null restores standard error. The sink is called
// outside any lock of the channel, from whatever thread traces.
using Sink = void (*)(Area area, std::string_view line);
void SetSink(Sink sink);

// Reads a switch in VIREOLA_DEBUG's form instead of the environment's (tests); null reads the
// environment again. Unknown names are reported once, on standard error.
void Configure(const char* spec);

}  // namespace vireola::debug

// Traces at the first call of this line only (when the area is on then): for paths that are not
// implemented, or repeat without end.
#define VIREOLA_TRACE_ONCE(area, ...)                                     \
    do {                                                                  \
        static std::atomic<bool> vireolaTraced_{false};                   \
        if (::vireola::debug::On(area) && !vireolaTraced_.exchange(true)) \
            ::vireola::debug::Trace(area, __VA_ARGS__);                   \
    } while (0)

// Says at the first call of this line only.
#define VIREOLA_SAY_ONCE(area, ...)                   \
    do {                                              \
        static std::atomic<bool> vireolaSaid_{false}; \
        if (!vireolaSaid_.exchange(true))             \
            ::vireola::debug::Say(area, __VA_ARGS__); \
    } while (0)
