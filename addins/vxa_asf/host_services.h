// What the add-in binds at run time: the services a host program may export, and the DMO run time.
//
// Host services are looked up by name in the module "vxactrl" when the process has it loaded, else
// in the main program; each may be absent, and the add-in then takes its fallback. The DMO run
// time is the library that stands in for "msdmo.dll".
#pragma once

#include "interfaces/sound_addin.h"
#include "platform/dmo/dmo.h"
#include "platform/kernel/module.h"

// The codec name of a media subtype ("Short|Long"), task-allocated.
typedef HRESULT (*PFN_GetSoundCodecName)(const GUID* subtype, LPWSTR* name);
// A new media buffer of `size` bytes in *buffer.
typedef HRESULT (*PFN_CreateSoundBuffer)(IMediaBuffer** buffer, DWORD size);
// A stream on the file of that path, opened with the STGM mode.
typedef HRESULT (*PFN_CreateStreamOnFile)(LPCWSTR path, DWORD mode, IStream** stream);

struct AsfHostServices {
    FARPROC createStdContent = nullptr;  // looked up, never called
    PFN_GetSoundCodecName getSoundCodecName = nullptr;
    PFN_CreateSoundBuffer createSoundBuffer = nullptr;
    PFN_CreateStreamOnFile createStreamOnFile = nullptr;

    HMODULE dmoLibrary = nullptr;
    PFN_DMOEnum dmoEnum = nullptr;
    FARPROC dmoGetTypes = nullptr;
    PFN_MoInitMediaType moInitMediaType = nullptr;
    PFN_MoFreeMediaType moFreeMediaType = nullptr;
    FARPROC moCopyMediaType = nullptr;
    PFN_MoCreateMediaType moCreateMediaType = nullptr;
    PFN_MoDeleteMediaType moDeleteMediaType = nullptr;
    FARPROC moDuplicateMediaType = nullptr;
};

// The services found when the library was loaded (or by the last LoadAsfHostServices).
AsfHostServices& AsfHost();

// Looks the host services up again and loads the DMO run time of that name (null: none), dropping
// what was bound before. For tests and for the library's own start.
void LoadAsfHostServices(LPCWSTR dmoLibrary);
