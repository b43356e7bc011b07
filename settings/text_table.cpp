#include "settings/text_table.h"

#include <cstdlib>
#include <map>
#include <string>

namespace vireola::settings {

extern const std::span<const TextEntry> kEnglishTexts;

namespace {

using Index = std::map<std::u16string_view, std::u16string_view, std::less<>>;

const std::map<std::u16string_view, Index>& Indexes() {
    static const std::map<std::u16string_view, Index> indexes = [] {
        std::map<std::u16string_view, Index> built;
        for (const LanguageTable& table : LanguageTables()) {
            Index& index = built[table.code];
            for (const TextEntry& entry : table.entries)
                index.emplace(entry.key, entry.text);
        }
        return built;
    }();
    return indexes;
}

// "de_DE.UTF-8" -> "de-DE"; language tables match on the whole code, then on the language alone.
std::u16string LocaleCode() {
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    std::u16string code;
    for (const char* p = locale ? locale : ""; *p && *p != '.' && *p != '@'; ++p)
        code.push_back(*p == '_' ? u'-' : static_cast<char16_t>(static_cast<unsigned char>(*p)));
    return code;
}

}  // namespace

std::span<const LanguageTable> LanguageTables() {
    static const LanguageTable tables[] = {{u"en-US", kEnglishTexts}};
    return tables;
}

const LanguageTable& ActiveLanguage() {
    std::u16string code = LocaleCode();
    std::u16string_view language = std::u16string_view(code).substr(0, code.find(u'-'));
    const LanguageTable* by_language = nullptr;
    for (const LanguageTable& table : LanguageTables()) {
        if (table.code == code)
            return table;
        if (!by_language && !language.empty() && table.code.substr(0, table.code.find(u'-')) == language)
            by_language = &table;
    }
    return by_language ? *by_language : LanguageTables().front();
}

const std::u16string_view* FindText(const LanguageTable& table, std::u16string_view key) {
    auto tables = Indexes().find(table.code);
    if (tables == Indexes().end())
        return nullptr;
    auto it = tables->second.find(key);
    return it == tables->second.end() ? nullptr : &it->second;
}

}  // namespace vireola::settings
