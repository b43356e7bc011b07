// A read-only IStream over a response body (what get_ResponseStream hands out).
#pragma once

#include <memory>
#include <string>

#include "platform/com/objidl.h"

namespace vireola::winhttp {

// The stream shares `body`; clones share it too and keep their own position.
IStream* NewResponseStream(std::shared_ptr<const std::string> body);

}  // namespace vireola::winhttp
