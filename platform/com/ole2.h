// OLE: the COM layer plus OleInitialize (declared in objbase.h here).
#pragma once

#include "platform/com/objbase.h"
