// What the player uses of the Casual type library: the song-link request, which fetches the current
// details of an online song and writes them into the caller's song record.
#pragma once

#include "interfaces/bedrock.h"
#include "platform/base/guid.h"

struct ISongLinkRequest : IUnknown {
    // Starts an asynchronous request for the song and returns at once; always S_OK.
    virtual HRESULT RequestSongUrl(ISongInfo* songInfo) = 0;
};

// Fired on the request's own thread: states 1 (started), 2 (sent), 3 (answered) and 4 (the record
// holds the new details), or the error event instead.
struct ISongLinkRequestEvents : IUnknown {
    virtual HRESULT OnRequestSongUrlChange(LONG state) = 0;
    virtual HRESULT OnRequestSongUrlError() = 0;
};

VIREOLA_DEFINE_UUID(ISongLinkRequest, "0de2bc61-f655-4a42-aad0-93b72d550b7b");
VIREOLA_DEFINE_UUID(ISongLinkRequestEvents, "7fda0716-6f6d-4a87-902c-34fe723fa4c1");

struct SongLinkRequest;
VIREOLA_DEFINE_UUID(SongLinkRequest, "06ca0d68-6592-46ac-8b87-c80e50fa1da5");
VIREOLA_GUID_CONST(CLSID_SongLinkRequest, "06ca0d68-6592-46ac-8b87-c80e50fa1da5");
