// Text between TagLib and the system's wide text, and the reading of 8-bit tag text.
//
// ID3v1 fields and ID3v2 frames marked ISO-8859-1 hold, in practice, bytes of the writer's legacy
// code page. TagLib is told to decode (and, for ID3v1, encode) such text in the process's ANSI code
// page, so that Unicode text read from any other frame or tag is never reinterpreted.
#pragma once

#include <taglib/tstring.h>

#include <string>
#include <string_view>

// Installs the 8-bit text rules above in TagLib once per process; they are removed when the module
// holding them is unloaded.
void UseAnsiCodePageFor8BitTags();

std::u16string TagTextToWide(const TagLib::String& text);
TagLib::String WideToTagText(std::u16string_view text);
