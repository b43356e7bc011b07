// What the program tells the HTTP layer beyond the Windows interface.
#pragma once

#include <chrono>

namespace vireola::winhttp {

// Held, the first request that needs libssl or libcurl waits to load it until the hold ends (at most
// a few seconds): the program holds it through its start, whose own libraries would otherwise wait
// for the dynamic loader's lock through the library's own.
void HoldLibraryLoad(bool hold);

// For the program's end, before main returns: cancels every request still under way, waits at most
// `bound` for their threads to end and joins them; from then on asynchronous requests fail with
// ERROR_WINHTTP_OPERATION_CANCELLED. False (and said on standard error) when one did not end in time.
bool EndRequests(std::chrono::milliseconds bound);

}  // namespace vireola::winhttp
