// Where the program keeps its data and puts downloads, the folder of the program file, the system
// version tests, and two shortcuts to the Settings library.
//
// Every folder returned ends with a separator ('/'). Without a known home folder the user folders
// are empty texts.
#pragma once

#include <string>

#include "interfaces/app_settings.h"

// The user's application data folder (made when missing).
std::u16string GetAppDataPath();
// GetAppDataPath() + "Vireola/", made (with its parents) on every call.
std::u16string GetDataFolder();
// The user's music folder (made when missing).
std::u16string GetMyMusicPath();
// GetMyMusicPath() + "VireolaDownload/": one folder whose name joins the product name and
// "Download"; not made here.
std::u16string GetDefaultDownloadFolder();
// The folder of the running program file.
std::u16string GetModuleFolder();

bool IsVistaOrLater();
bool IsWindows8OrLater();

// A new Settings object; *settings stays null when it cannot be made.
void CreateAppSettings(IAppSettings** settings);
// The Settings library's texts and addresses; *settings stays null when either step fails.
void QueryResourceSettings(IResourceSettings** settings);
// The Settings library's options; *settings stays null when either step fails.
void QueryOptionSettings(IOptionSettings** settings);
