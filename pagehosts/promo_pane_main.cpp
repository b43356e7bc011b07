// Entry points of libpromopane.so for activation through the manifest.
#include "platform/atl/dll_module.h"

VIREOLA_DLL_MODULE(CPromoPaneModule)
