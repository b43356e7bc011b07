// What the program tells the HTTP layer beyond the Windows interface.
#pragma once

namespace vireola::winhttp {

// Held, the first request waits to load libcurl until the hold ends (at most a few seconds): the
// program holds it through its start, whose own libraries would otherwise wait for the dynamic
// loader's lock through libcurl's thirty.
void HoldLibraryLoad(bool hold);

}  // namespace vireola::winhttp
