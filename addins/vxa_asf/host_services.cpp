#include "addins/vxa_asf/host_services.h"

namespace {

AsfHostServices g_host;

template <class F>
F Find(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

void Unload() {
    if (g_host.dmoLibrary)
        FreeLibrary(g_host.dmoLibrary);
    g_host = AsfHostServices();
}

struct LoadAtStart {
    LoadAtStart() { LoadAsfHostServices(VIREOLA_MSDMO_LIBRARY); }
    ~LoadAtStart() { Unload(); }
} g_loadAtStart;

}  // namespace

AsfHostServices& AsfHost() {
    return g_host;
}

void LoadAsfHostServices(LPCWSTR dmoLibrary) {
    Unload();
    HMODULE host = GetModuleHandleW(u"vxactrl.so");
    if (!host)
        host = GetModuleHandleW(nullptr);
    g_host.createStdContent = Find<FARPROC>(host, "CreateStdContent");
    g_host.getSoundCodecName = Find<PFN_GetSoundCodecName>(host, "GetSoundCodecName");
    g_host.createSoundBuffer = Find<PFN_CreateSoundBuffer>(host, "CreateSoundBuffer");
    g_host.createStreamOnFile = Find<PFN_CreateStreamOnFile>(host, "CreateStreamOnFile");

    HMODULE dmo = dmoLibrary ? LoadLibraryW(dmoLibrary) : nullptr;
    g_host.dmoLibrary = dmo;
    g_host.dmoEnum = Find<PFN_DMOEnum>(dmo, "DMOEnum");
    g_host.dmoGetTypes = Find<FARPROC>(dmo, "DMOGetTypes");
    g_host.moInitMediaType = Find<PFN_MoInitMediaType>(dmo, "MoInitMediaType");
    g_host.moFreeMediaType = Find<PFN_MoFreeMediaType>(dmo, "MoFreeMediaType");
    g_host.moCopyMediaType = Find<FARPROC>(dmo, "MoCopyMediaType");
    g_host.moCreateMediaType = Find<PFN_MoCreateMediaType>(dmo, "MoCreateMediaType");
    g_host.moDeleteMediaType = Find<PFN_MoDeleteMediaType>(dmo, "MoDeleteMediaType");
    g_host.moDuplicateMediaType = Find<FARPROC>(dmo, "MoDuplicateMediaType");
}
