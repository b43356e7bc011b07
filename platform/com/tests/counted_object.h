// A plain COM object that counts its references, for ownership tests.
#pragma once

#include "platform/com/objbase.h"
#include "platform/com/object.h"

using CountedObject = vireola::com::ScopedObject<IUnknown>;
