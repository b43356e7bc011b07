// English texts of the user interface. Texts that carry a format field say so in a comment; callers
// fill exactly that field.
#include "settings/text_table.h"

namespace vireola::settings {
namespace {

constexpr TextEntry kTexts[] = {
    // program and player
    {u"application_name_text", u"Vireola"},
    {u"player_format_title_text", u"Vireola Music Player"},
    {u"player_format_author_text", u"Pick a song and enjoy"},
    {u"player_format_title_buf_text", u"Buffering..."},
    {u"player_format_duration_text", u"00:00"},
    {u"file_status_format_cannot_play", u"This file's format cannot be played."},
    {u"file_status_local_file_not_found", u"The file cannot be found."},
    {u"file_status_net_file_cannot_connect", u"Cannot connect to the music service."},
    {u"file_status_unknown_error", u"This song cannot be played."},

    // main menu
    {u"menu_open_file_text", u"Open"},
    {u"menu_play_text", u"Play"},
    {u"menu_pause_text", u"Pause"},
    {u"menu_play_pre_text", u"Previous"},
    {u"menu_play_next_text", u"Next"},
    {u"menu_silent_text", u"Mute"},
    {u"menu_play_mode_text", u"Play Mode"},
    {u"menu_desktop_lyric_text", u"Desktop Lyrics"},
    {u"menu_lock_desktop_lyric_text", u"Lock Desktop Lyrics"},
    {u"menu_feedback_text", u"Feedback"},
    {u"menu_setting_text", u"Settings"},
    {u"menu_login_text", u"Log In"},
    {u"menu_logout_text", u"Log Out"},
    {u"menu_exit_text", u"Exit"},
    {u"menu_add_local_files_text", u"Add Files..."},
    {u"menu_add_local_folder_text", u"Add Folder..."},
    {u"menu_playmode_single_text", u"Single Song"},
    {u"menu_playmode_singlecircle_text", u"Repeat One"},
    {u"menu_playmode_next_text", u"In Order"},
    {u"menu_playmode_circle_text", u"Repeat All"},
    {u"menu_playmode_random_text", u"Shuffle"},

    // play-list menus
    {u"menu_fav_text", u"Add to Favourites"},
    {u"menu_delete_text", u"Delete"},
    {u"menu_down_text", u"Download"},
    {u"menu_open_folder_text", u"Open Containing Folder"},
    {u"menu_share_text", u"Share"},
    {u"menu_del_duplicated_songs_text", u"Remove Duplicate Songs"},
    {u"menu_del_error_songs_text", u"Remove Unplayable Songs"},
    {u"menu_clear_songs_text", u"Clear List"},
    {u"menu_add_new_favlist_text", u"New List"},
    {u"menu_rename_list_text", u"Rename"},
    {u"menu_del_list_text", u"Delete List"},
    {u"list_enable_download_tip", u"Download"},
    {u"list_disenable_download_tip", u"This song cannot be downloaded"},
    {u"playlist_songs_count_text", u"%d songs"},  // one integer
    {u"playlist_one_song_count_text", u"1 song"},
    {u"playlist_new_favlist_name_text", u"New List %d"},  // one integer
    {u"playlist_del_list_confirm_title_text", u"Delete List"},
    {u"playlist_del_list_confirm_text", u"Delete the list \"%s\" and all its songs?"},  // one text
    {u"valid_char_dlg_text",
     u"A list name cannot contain the percent sign or any of + & # \" \\ < > ? | * : ( )"},

    // download view
    {u"menu_addto_default_palylist_text", u"Add to Play List"},
    {u"menu_downloaded_deleterecord_text", u"Delete Record"},
    {u"menu_downloaded_redownload_text", u"Download Again"},
    {u"menu_download_openfilefolder_text", u"Open Containing Folder"},
    {u"menu_download_selectall_text", u"Select All"},
    {u"menu_downloading_start_text", u"Start"},
    {u"menu_downloading_retry_text", u"Retry"},
    {u"menu_downloading_pause_text", u"Pause"},
    {u"menu_downloading_delete_text", u"Delete"},

    // notices
    {u"stripetip_songs_add_to_deflist_suc_text", u"The songs were added to the play list."},
    {u"stripetip_songs_add_to_favlist_suc_text", u"The songs were added to the favourite list."},
    {u"stripetip_songs_add_to_hx_favlist_suc_text", u"Added to My Favourites."},
    {u"stripetip_songs_remove_from_hx_favlist_suc_text", u"Removed from My Favourites."},
    {u"stripetip_songs_add_to_downlist_suc_text", u"The songs were added to the downloads."},
    {u"stripetip_songs_add_to_downlist_partial_suc_text",
     u"The songs were added to the downloads; local songs were left out."},
    {u"stripetip_songs_count_limited_text", u"A favourite list holds at most 1000 songs."},
    {u"stripetip_no_sound_device_text", u"No sound device could be opened: songs play without sound."},
    // %s: where the damaged file was kept
    {u"stripetip_playlist_store_damaged_text",
     u"The stored play list could not be read. It was kept as %s; the play list is stored anew."},
    {u"stripetip_downloadlist_store_damaged_text",
     u"The stored download lists could not be read. They were kept as %s; the lists are stored anew."},
    {u"stripetip_playlist_save_failed_text",
     u"The play list could not be saved. Your changes are kept and saving is tried again."},
    {u"stripetip_downloadlist_save_failed_text",
     u"The download lists could not be saved. Your changes are kept and saving is tried again."},
    {u"stripetip_playlist_unsaved_text",
     u"The play list is as it was last stored: the last changes could not be stored."},
    {u"stripetip_downloadlist_unsaved_text",
     u"The download lists are as they were last stored: the last changes could not be stored."},
    {u"stripetip_settings_unsaved_text",
     u"The settings are as they were last stored: the last changes could not be stored."},
    {u"stripetip_settings_store_damaged_text",
     u"The stored settings could not be read. They were kept as %s; the settings are stored anew."},

    // lyrics
    {u"dlyric_color_title1_text", u"Grey and Blue"},
    {u"dlyric_color_title2_text", u"Blue and Red"},
    {u"dlyric_color_title3_text", u"Green and Orange"},
    {u"dlyric_color_title4_text", u"Purple and Pink"},
    {u"wlyric_color_title1_text", u"Grey and Red"},
    {u"wlyric_color_title2_text", u"Red and Blue"},
    {u"wlyric_color_title3_text", u"Orange and Green"},
    {u"wlyric_color_title4_text", u"Purple and Pink"},
    {u"lyric_row_single_text", u"One line"},
    {u"lyric_row_multi_text", u"Two lines"},
    {u"screenlyric_tooltip_prev_text", u"Previous"},
    {u"screenlyric_tooltip_play_text", u"Play"},
    {u"screenlyric_tooltip_pause_text", u"Pause"},
    {u"screenlyric_tooltip_next_text", u"Next"},
    {u"screenlyric_tooltip_font_down_text", u"Smaller Text"},
    {u"screenlyric_tooltip_font_up_text", u"Larger Text"},
    {u"screenlyric_tooltip_color_text", u"Colours"},
    {u"screenlyric_tooltip_setting_text", u"Settings"},
    {u"screenlyric_tooltip_close_text", u"Close"},
    {u"lyric_report_url_error_tip", u"The report page cannot be opened now. Please try again later."},

    // adding local files
    {u"scanning_file_dlg_too_many_files_tip_title_text", u"Many Files"},
    {u"scanning_file_dlg_too_many_files_tip_text",
     u"This folder holds a great many files and scanning it may take a while. Go on?"},
    {u"scanning_file_dlg_title_text", u"Looking for audio files..."},
    {u"add_files_dlg_title_text", u"Adding files..."},
    {u"add_files_dlg_final_text", u"Finishing..."},

    // settings window
    {u"setting_apply_failed_text",
     u"Some settings could not be saved. They stay as shown; press Apply to try again."},
    {u"setting_default_player_failed_text",
     u"Vireola could not be made the default music player of this desktop."},
    {u"setting_default_player_unavailable_text",
     u"This desktop keeps no default players (xdg-mime is not installed)."},
    {u"setting_folder_relative_text", u"The download folder must be a full path, starting with \"/\"."},
    {u"setting_folder_is_file_text", u"The download folder cannot be used: a file has that name."},
    {u"setting_folder_not_writable_text",
     u"The download folder cannot be used: Vireola may not write into it."},
    {u"setting_folder_not_made_text", u"The download folder cannot be made there."},

    // updates
    {u"update_balloon_info", u"A new version of Vireola is ready to install."},
    {u"update_tooltip_process", u"Downloading the update: "},
    {u"update_check_ing", u"Checking for updates..."},
    {u"update_check_new_version", u"A new version is available."},
    {u"update_check_no_version", u"You have the latest version."},
    {u"update_check_failed", u"Vireola could not check for updates. Please try again later."},

    // service: the five characters the usage-report service expects in a report's signature
    {u"feedback_sign_key", u"Vr7Qx"},
};

}  // namespace

extern const std::span<const TextEntry> kEnglishTexts;
const std::span<const TextEntry> kEnglishTexts = kTexts;

}  // namespace vireola::settings
