// The desktop portal's file chooser on a private bus: it answers each request with `uris` (or the
// response code `response`) through the request's Response signal, as the real one does.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "testing/session_bus.h"

namespace vireola::testing {

class FakePortal {
public:
    FakePortal(const std::string& address, guint32 version);
    bool ok() const { return service_.ok(); }
    // The options of each request, as text.
    std::vector<std::string> Requests();
    void SetAnswer(std::vector<std::string> uris, guint32 response = 0);

private:
    std::mutex mutex_;
    std::vector<std::string> uris_;
    guint32 response_ = 0;
    FakeBusService service_;
};

}  // namespace vireola::testing
