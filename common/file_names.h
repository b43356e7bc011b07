// Names of files the system writes from outside text (downloaded songs and their lyrics). The
// Windows rules are kept because the files travel to other systems.
#pragma once

#include <string>

// A name is valid when it is not empty, has fewer than 256 characters, holds no character below 32
// and none of " * / : < > ? \ |, is not made of dots only, and, unless it begins with a dot, its part
// before the first dot is no device name (AUX, CON, NUL, PRN, CLOCK$, COM1-9, LPT1-9, any case).
bool IsValidFileName(const std::u16string& name);
// A valid name stays; an empty one becomes "未命名"; otherwise each of " * / : < > ? becomes "_", and
// a name still invalid becomes "未命名" as a whole.
std::u16string CleanFileName(const std::u16string& name);
// The word given to a file that has no usable name.
extern const char16_t kUnnamedFile[];
// An absolute path ('/' first) without "." or ".." components, so it names no place outside the
// folders it spells out.
bool IsPlainAbsolutePath(const std::u16string& path);
// A file format taken as an extension: 1 to 8 ASCII letters and digits.
bool IsPlainExtension(const std::u16string& format);
