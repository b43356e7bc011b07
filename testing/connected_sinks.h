// The sinks an event source holds on its connection point for one event interface, each with a
// reference, as a thread that fires takes them: a test calls them as the source would, also after
// their holder has gone.
#pragma once

#include <vector>

#include "platform/atl/atlbase.h"
#include "platform/com/ocidl.h"

namespace vireola::testing {

template <class Sink>
std::vector<CComPtr<Sink>> ConnectedSinks(IUnknown* source) {
    std::vector<CComPtr<Sink>> sinks;
    CComPtr<IConnectionPointContainer> container;
    CComPtr<IConnectionPoint> point;
    CComPtr<IEnumConnections> connections;
    if (!source ||
        FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
        FAILED(container->FindConnectionPoint(__uuidof(Sink), &point)) ||
        FAILED(point->EnumConnections(&connections)))
        return sinks;
    CONNECTDATA data{};
    while (connections->Next(1, &data, nullptr) == S_OK) {
        CComPtr<Sink> sink;
        data.pUnk->QueryInterface(__uuidof(Sink), reinterpret_cast<void**>(&sink));
        data.pUnk->Release();
        if (sink)
            sinks.push_back(sink);
    }
    return sinks;
}

}  // namespace vireola::testing
