/*
 * Holds the fixed table of setting names and answers lookups from it. FindSetting is the gate: a
 * full name such as "window_left.3" is split at its first dot, the part before it is searched in
 * the table and the index is checked against the entry found. DefaultValue gives the value to use
 * for a definition when none is stored. The table is constexpr, so lookups need no lock and the
 * pointers they return stay valid.
 */
#include "settings/setting_table.h"

#include <array>
#include <charconv>

#include "settings/user_folders.h"

namespace vireola::settings {
namespace {

constexpr LONG kPlayModeCircle = 3;
constexpr LONG kNameRuleTitleArtist = 2;
constexpr int kWindows = 8;
constexpr int kEqBands = 10;

// The download folder default is computed, see DefaultValue.
constexpr std::string_view kDownloadFolder = "download_folder";

// The index count bounds the suffix: with kEqBands the names "eq_band.0" to "eq_band.9" are valid,
// while a count of 0 admits the bare name alone.
constexpr SettingDef Long(std::string_view name, LONG def, int indexes = 0) {
    return {name, SettingKind::Long, def, {}, indexes};
}
constexpr SettingDef Text(std::string_view name, std::u16string_view def = {}) {
    return {name, SettingKind::Text, 0, def, 0};
}

constexpr std::array kSettings = {
    // user state
    Long("volume", 50),
    Long("mute", 0),
    Long("play_mode", kPlayModeCircle),
    Long("eq_enabled", 0),
    Long("eq_band", 0, kEqBands),
    Long("eq_preamp", 0),
    Long("window_left", 0, kWindows),
    Long("window_top", 0, kWindows),
    Long("window_width", 0, kWindows),
    Long("window_height", 0, kWindows),
    Long("window_extra1", 0, kWindows),
    Long("window_extra2", 0, kWindows),
    Long("main_window_state", 0),
    Text("last_files_folder"),
    Text("last_add_folder"),
    Text("login_account_type"),
    Text("login_user_token"),
    Text("login_user_id"),
    Text("login_user_name"),
    Long("login_auto", 0),
    Long("last_advert_time", 0),
    // application state
    Long("default_player", 0),
    Text("default_player_previous"),
    Long("general_field1", 0),
    Long("show_advert_window", 0),
    // options
    Long("auto_play_on_start", 0),
    Long("close_to_tray", 0),
    Long("screen_lyric_visible", 0),
    Text("screen_lyric_font", u"DejaVu Sans"),
    Long("screen_lyric_color_profile", 0),
    Long("screen_lyric_lines", 2),
    Text("window_lyric_font", u"DejaVu Sans"),
    Long("window_lyric_font_size", 14),
    Long("window_lyric_color_scheme", 0),
    Long("auto_check_update", 1),
    Long("max_downloading_task_count", 1),
    Long("auto_download_lyric", 1),
    Text(kDownloadFolder),
    Long("download_name_rule", kNameRuleTitleArtist),
    // resources
    Text("service_base_url", u"https://service.vireola.example"),
};

}  // namespace

const SettingDef* FindSetting(std::string_view name) {
    std::string_view base = name;
    std::string_view index_text;
    if (size_t dot = name.find('.'); dot != std::string_view::npos) {
        base = name.substr(0, dot);
        index_text = name.substr(dot + 1);
    }
    for (const SettingDef& def : kSettings) {
        if (def.name != base)
            continue;
        // The size comparison refuses "volume.", whose index text is empty although the name has a
        // dot.
        if (def.index_count == 0)
            return index_text.empty() && base.size() == name.size() ? &def : nullptr;
        int index = -1;
        // The whole suffix must be a number: "3x" and "1.2" stop before their end, and a number
        // too large for int sets ec. "-1" does parse, and the range check below refuses it.
        auto [end, ec] = std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
        if (index_text.empty() || ec != std::errc() || end != index_text.data() + index_text.size())
            return nullptr;
        return index >= 0 && index < def.index_count ? &def : nullptr;
    }
    return nullptr;
}

// Checks nothing itself: "eq_band" with 10 gives "eq_band.10", which FindSetting refuses.
std::string IndexedName(std::string_view name, LONG index) {
    return std::string(name) + "." + std::to_string(index);
}

SettingValue DefaultValue(const SettingDef& def) {
    if (def.kind == SettingKind::Long)
        return def.long_default;
    if (def.name == kDownloadFolder)
        return DefaultDownloadFolder();
    return std::u16string(def.text_default);
}

}  // namespace vireola::settings
