// The list manager's events as a page receives them, following only the playing song: a sink without
// reference counting (the page's owner holds it), which the list manager reaches through a
// CListEventsRelay.
#pragma once

#include "interfaces/player.h"
#include "platform/com/object.h"

namespace vireola::pages {

class CListManagerSink : public com::ScopedObject<IListManagerEvents> {
public:
    HRESULT OnPlayModeChange(PlayMode) override { return S_OK; }
    HRESULT OnListChange() override { return S_OK; }

protected:
    ~CListManagerSink() = default;
};

}  // namespace vireola::pages
