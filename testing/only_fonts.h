// Fonts for a test: the file of an installed font, and a scope in which fontconfig knows only the
// fonts a test gives (a machine with few fonts, or none). Link fontconfig.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>
#include <vector>

namespace vireola::testing {

// The file of the machine's font of that family and style; empty when that family is not installed.
inline std::string SystemFontFile(const char* family, const char* style) {
    FcPattern* pattern = FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, FC_STYLE, FcTypeString,
                                        style, static_cast<char*>(nullptr));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    FcChar8* found = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
        std::string(reinterpret_cast<char*>(found)) == family)
        file = reinterpret_cast<char*>(path);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

// While it lives, fontconfig knows only these font files.
class OnlyTheseFonts {
public:
    explicit OnlyTheseFonts(const std::vector<std::string>& files) : old_(FcConfigReference(nullptr)) {
        FcConfig* config = FcConfigCreate();
        for (const std::string& file : files)
            FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        FcConfigSetCurrent(config);
        FcConfigDestroy(config);  // the current configuration holds it
    }
    ~OnlyTheseFonts() {
        FcConfigSetCurrent(old_);
        FcConfigDestroy(old_);
    }
    OnlyTheseFonts(const OnlyTheseFonts&) = delete;
    OnlyTheseFonts& operator=(const OnlyTheseFonts&) = delete;

private:
    FcConfig* old_;
};

}  // namespace vireola::testing
