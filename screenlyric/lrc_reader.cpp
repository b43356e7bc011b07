#include "screenlyric/lrc_reader.h"

BOOL ReadScreenLrcFile(LPCWSTR path, std::u16string* text) {
    return text ? LoadLrcFile(*text, path, LrcBadUtf8::Stop) : FALSE;
}
