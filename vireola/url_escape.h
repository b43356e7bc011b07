// Escaping a text for a place inside a URL.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

// The text as UTF-8 with every byte below 0x20 or above 0x7E, and each of space " # $ & + , ; < = > ?
// @ [ \ ] ^ ` { | }, written as '%' and two lower-case hexadecimal digits; every other byte, '%' and
// '/' included, stays as it is (nothing is decoded). A null text gives the empty text.
std::u16string UrlEscapeString(LPCWSTR text);
