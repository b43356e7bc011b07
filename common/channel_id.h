// The installation's channel identifier, which the page hosts and the update tool send to the service.
#pragma once

#include <string>

// The value "ChannelID" of HKEY_LOCAL_MACHINE\Software\Orvik Corporation\Vireola: used only when it
// is a (possibly expandable) string of whole characters ending with its terminator, read into at
// most 1024 bytes; in every other case, and when the key does not open, the empty text.
std::u16string ReadChannelId();
