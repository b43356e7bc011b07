// Proxy and stub of ILocalTest.
#include "platform/com_local/local_server.h"
#include "platform/com_local/tests/local_test_server.h"

namespace {
using namespace vireola::com;

// Carries ILocalTest calls between processes: LocalTestProxy packs the arguments on the client,
// and Invoke unpacks them on the server, runs the real object and packs the results. The
// enumerators travel as method numbers, starting with kAdd as 0, so both programs must agree on
// their order. Values have no tags, so each side must read them in the order and width the other
// wrote.
enum Method : uint32_t { kAdd, kGetProcessIds, kPost, kDie, kSleep };

class LocalTestProxy : public Proxy<ILocalTest> {
public:
    using Proxy::Proxy;

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        MarshalWriter in;
        in.I32(a);
        in.I32(b);
        std::vector<uint8_t> out;
        HRESULT hr = Remote().Call(kAdd, in, &out);
        MarshalReader r(out.data(), out.size());
        // The answer is read only after success, so a failed call leaves *sum untouched. An answer
        // too short for the value turns success into RPC_E_INVALID_DATA.
        if (SUCCEEDED(hr) && !r.I32(reinterpret_cast<int32_t*>(sum)))
            hr = RPC_E_INVALID_DATA;
        return hr;
    }
    HRESULT GetProcessIds(LONG* server, LONG* client) override {
        std::vector<uint8_t> out;
        HRESULT hr = Remote().Call(kGetProcessIds, MarshalWriter(), &out);
        MarshalReader r(out.data(), out.size());
        if (SUCCEEDED(hr) &&
            (!r.I32(reinterpret_cast<int32_t*>(server)) || !r.I32(reinterpret_cast<int32_t*>(client))))
            hr = RPC_E_INVALID_DATA;
        return hr;
    }
    HRESULT Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        MarshalWriter in;
        // The handle goes first because Invoke reads it first, as 64 bits.
        Remote().Window(in, window);
        in.U32(message);
        in.U64(wParam);
        in.U64(static_cast<uint64_t>(lParam));
        return Remote().Call(kPost, in, nullptr);
    }
    HRESULT Die() override { return Remote().Call(kDie, MarshalWriter(), nullptr); }
    HRESULT Sleep(LONG ms) override {
        MarshalWriter in;
        in.I32(ms);
        return Remote().Call(kSleep, in, nullptr);
    }
};

HRESULT Invoke(IUnknown* object, uint32_t method, MarshalReader& in, MarshalWriter& out,
               StubContext& context) {
    auto* test = static_cast<ILocalTest*>(object);
    switch (method) {
        case kAdd: {
            int32_t a, b;
            LONG sum = 0;
            if (!in.I32(&a) || !in.I32(&b))
                return RPC_E_INVALID_DATA;
            HRESULT hr = test->Add(a, b, &sum);
            out.I32(sum);
            return hr;
        }
        case kGetProcessIds: {
            // The client's id comes from the context, as the proxy sends no arguments for this
            // call.
            LONG server = 0, client = static_cast<LONG>(context.ClientProcessId());
            HRESULT hr = test->GetProcessIds(&server, &client);
            out.I32(server);
            out.I32(client);
            return hr;
        }
        case kPost: {
            uint64_t window, wParam, lParam;
            uint32_t message;
            if (!in.U64(&window) || !in.U32(&message) || !in.U64(&wParam) || !in.U64(&lParam))
                return RPC_E_INVALID_DATA;
            return test->Post(context.Window(window), message, wParam, static_cast<LPARAM>(lParam));
        }
        case kDie:
            return test->Die();
        case kSleep: {
            int32_t ms;
            if (!in.I32(&ms))
                return RPC_E_INVALID_DATA;
            return test->Sleep(ms);
        }
    }
    // Reached for a method number outside the enum.
    return RPC_E_INVALID_DATA;
}
}  // namespace

void RegisterLocalTestMarshaler() {
    // Both programs need this registration before an ILocalTest can cross: the client uses Make,
    // the server Invoke.
    RegisterInterfaceMarshaler({__uuidof(ILocalTest), &LocalTestProxy::Make<LocalTestProxy>, &Invoke});
}
