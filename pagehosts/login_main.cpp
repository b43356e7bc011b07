// Entry points of liblogin.so for activation through the manifest.
#include "platform/atl/dll_module.h"

VIREOLA_DLL_MODULE(CLoginModule)
