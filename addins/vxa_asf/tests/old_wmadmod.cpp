// Stands in for a Windows Media audio decoder library older than version 9.
#include "platform/kernel/winver.h"

VIREOLA_DEFINE_VERSION_INFO(8, 0, 0, 0);
