#pragma once

#include "platform/dmo/dmo.h"

// The media subtype of a wave format tag: the PCM subtype with the tag in its first field.
inline GUID TagSubtype(WORD tag) {
    GUID subtype = MEDIASUBTYPE_PCM;
    subtype.Data1 = tag;
    return subtype;
}
