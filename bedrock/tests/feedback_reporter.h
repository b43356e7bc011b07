// A usage reporter for tests: ready when told, with a fixed query fragment.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "interfaces/bedrock.h"
#include "platform/atl/atlcom.h"
#include "testing/fake_service.h"

namespace vireola::bedrock::testing {

class CTestReporter : public CComObjectRootEx<CComMultiThreadModel>, public IFeedbacker {
public:
    BEGIN_COM_MAP(CTestReporter)
    COM_INTERFACE_ENTRY(IFeedbacker)
    END_COM_MAP()

    static CComPtr<IFeedbacker> Make(std::u16string content, bool ready, CTestReporter** raw = nullptr) {
        CComObject<CTestReporter>* object = nullptr;
        CComObject<CTestReporter>::CreateInstance(&object);
        object->content = std::move(content);
        object->ready = ready;
        if (raw)
            *raw = object;
        return CComPtr<IFeedbacker>(object);
    }

    LONG IsReadyToCommitFeedbackContent() override {
        ++asked;
        return ready ? 1 : 0;
    }
    HRESULT GetFeedbackContent(LPWSTR* out) override {
        auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((content.size() + 1) * sizeof(char16_t)));
        std::char_traits<char16_t>::copy(copy, content.c_str(), content.size() + 1);
        *out = copy;
        return S_OK;
    }
    LONG References() {
        AddRef();
        return LONG(Release());
    }

    std::u16string content;
    std::atomic<bool> ready{false};
    std::atomic<int> asked{0};
};

// Collects what the fake service receives on one route and lets a test wait for it.
class ReportInbox {
public:
    struct Arrival {
        vireola::testing::FakeRequest request;
        std::chrono::steady_clock::time_point at;
    };

    void Attach(vireola::testing::FakeService& service, const std::string& path,
                std::chrono::milliseconds delay = {}) {
        service.Route("GET", path, [this, delay](const vireola::testing::FakeRequest& r) {
            {
                // Notified under the lock: a test whose wait ends may destroy the inbox at once.
                std::lock_guard guard(lock_);
                arrivals_.push_back({r, std::chrono::steady_clock::now()});
                changed_.notify_all();
            }
            vireola::testing::FakeResponse response;
            response.delay = delay;
            return response;
        });
    }

    // False when fewer than `count` requests arrived within `limit` (a generous bound against hangs).
    bool WaitFor(size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return arrivals_.size() >= count; });
    }
    std::vector<Arrival> Arrivals() {
        std::lock_guard guard(lock_);
        return arrivals_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Arrival> arrivals_;
};

}  // namespace vireola::bedrock::testing
