// The helpers of the two lyric pages: the desktop lyric's face, line count and colour profile through
// its controller (applied as soon as the page changes), and the in-window lyric's face, size and colour
// scheme through its controller (applied with Apply or OK). Both read their values when they are made
// and bound (at every showing of the settings window), and list the installed font families.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdiplus/gdiplus.h"
#include "vireola/app/do_desktop_lyric.h"
#include "vireola/app/setting_records.h"
#include "vireola/online/do_window_lyric.h"

// Colour profiles (desktop lyric) and schemes (window lyric) 0 to 3 and their titles in the current
// language. A title is empty for another index or when its text cannot be read; an index is -1 for a
// title that is none of the four (or empty).
std::u16string DesktopColorIndexToTitle(LONG index);
LONG DesktopColorTitleToIndex(const std::u16string& title);
std::u16string WindowColorIndexToTitle(LONG index);
LONG WindowColorTitleToIndex(const std::u16string& title);

// The installed scalable families, sorted (vireola::ui::ListFontFamilies); FALSE, with the list
// unchanged, when there is none.
BOOL EnumInstalledFontNames(std::vector<std::u16string>* names);

// What the two helpers offer alike, over their controller.
template <class Controller>
class IUiHelperSettingLyric {
public:
    // FALSE for a null controller; else the result of reading its values.
    virtual BOOL Init(std::shared_ptr<Controller> controller) = 0;
    virtual BOOL GetValues(LyricStyleSettings* values) = 0;
    virtual BOOL IsChanged(const LyricStyleSettings& values) = 0;
    // Sends the values that differ; stops with FALSE at the first the controller refuses (the ones sent
    // before stay sent), and without a controller or a change.
    virtual BOOL Apply(const LyricStyleSettings& values) = 0;
    virtual BOOL EnumFontNames(std::vector<std::u16string>* names) = 0;
    virtual BOOL HasController() = 0;
    // The page shows a stored value that it has no row for as the nearest row (a face that is not
    // installed as the face drawn in its place); that shown record becomes the stored one, so showing
    // the page writes nothing the listener did not change.
    virtual void TakeShownValues(const LyricStyleSettings& values) = 0;

protected:
    ~IUiHelperSettingLyric() = default;
};

// The desktop lyric's: face, colour profile and lines, in that order.
class IUiHelperSettingDesktopLyric : public IUiHelperSettingLyric<IDoDesktopLyric> {
public:
    // FALSE without a controller or a picture.
    virtual BOOL GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) = 0;

protected:
    ~IUiHelperSettingDesktopLyric() = default;
};

// The window lyric's: face and size together when either differs, then the colour scheme.
class IUiHelperSettingWindowLyric : public IUiHelperSettingLyric<IDoWindowLyric> {
protected:
    ~IUiHelperSettingWindowLyric() = default;
};

template <class Interface, class Controller>
class CUiHelperSettingLyric : public Interface {
public:
    BOOL Init(std::shared_ptr<Controller> controller) override {
        if (!controller)
            return FALSE;
        m_controller = std::move(controller);
        return Load();
    }
    BOOL GetValues(LyricStyleSettings* values) override {
        if (values)
            *values = m_stored;
        return TRUE;
    }
    BOOL IsChanged(const LyricStyleSettings& values) override { return !(values == m_stored); }
    BOOL EnumFontNames(std::vector<std::u16string>* names) override { return EnumInstalledFontNames(names); }
    BOOL HasController() override { return m_controller != nullptr; }
    void TakeShownValues(const LyricStyleSettings& values) override { m_stored = values; }

protected:
    virtual BOOL Load() = 0;

    std::shared_ptr<Controller> m_controller;
    LyricStyleSettings m_stored;
};

class CUiHelperSettingDesktopLyric
    : public CUiHelperSettingLyric<IUiHelperSettingDesktopLyric, IDoDesktopLyric> {
public:
    BOOL Apply(const LyricStyleSettings& values) override;
    BOOL GetPreviewImage(std::shared_ptr<Gdiplus::Image>& image) override;

private:
    BOOL Load() override;
};

class CUiHelperSettingWindowLyric
    : public CUiHelperSettingLyric<IUiHelperSettingWindowLyric, IDoWindowLyric> {
public:
    BOOL Apply(const LyricStyleSettings& values) override;

private:
    BOOL Load() override;
};
