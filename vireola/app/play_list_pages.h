// The play-list pages in the main window: the pages container made inside the page area, and the main
// window's answers to what the pages ask of it. No favourite module exists in this program, so the
// pages are told so; playing a song and downloading songs go to the play and download managers.
#pragma once

#include <memory>

#include "vireola/app/main_window.h"
#include "vireola/pages/page_services.h"

// What SetPlayListPagesFactory takes: builds the pages, or null (with a line on stderr) when the page
// area is missing or a page cannot be made.
std::unique_ptr<IPlayListPages> MakePlayListPages(CBkDialog* mainWindow, IBkWnd* pageArea);

// The main window's answers to what the pages ask of it (they keep no state).
vireola::pages::IPageServices& MainWindowServices();
