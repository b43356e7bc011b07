// Entry points of libscreenlyric.so for activation through the manifest.
#include "platform/atl/dll_module.h"

VIREOLA_DLL_MODULE(CScreenLyricModule)
