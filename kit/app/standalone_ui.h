#pragma once
// The standalone program's windows on its user-interface loop: the main window with the editor, the
// preferences dialog and the About box, and the one quit path that closing the main window, File > Quit,
// Ctrl+Q and the quit signals all take.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kit/app/main_window.h"
#include "kit/app/preferences.h"
#include "kit/app/standalone_host.h"
#include "platform/event_loop.h"

namespace kit::app {

class StandaloneUi {
public:
    StandaloneUi(heron::platform::EventLoop& loop, StandaloneHost& host, std::filesystem::path settingsFile,
                 DeviceMakers makers);
    ~StandaloneUi();

    // Opens the main window on the display (null: $DISPLAY). False with the reason when there is none;
    // the program then runs without a window.
    bool OpenMainWindow(const char* display, std::string& whyNot);
    // Runs when Windows ends the session (log-off, shut-down) with the main window open; the process
    // ends when it returns, so it shuts the program down itself.
    std::function<void()> onEndSession;

    // Closes the windows (the editor first, so the plug-in hears OnUIClose while it is whole) and stops
    // the loop. Runs after the current handler, so any handler may call it.
    void RequestQuit();
    bool QuitRequested() const { return mQuitRequested; }
    // A later start asked for the front.
    void Raise();
    void OpenPreferences();
    void OpenAbout();
    // Shows text in a notice over the main window (no-op without one): for what a program started from
    // the desktop would otherwise say to no one. The caller shows each message once. action: a button
    // beside OK (none when its label is empty).
    void ShowNotice(const std::string& title, const std::string& text, NoticeAction action = {});

    MainWindow* Main() { return mMain.get(); }
    PreferencesDialog* PrefsDialog() { return mPrefs.get(); }
    AboutBox* About() { return mAbout.get(); }
    NoticeBox* Notice() { return mNotice.get(); }

    // Closes every window now (the editor first). Not from inside a window's handler.
    void CloseWindows();

private:
    // The main window while it lives, which owns the dialogs (they open over it and, on Windows, keep it
    // from input); 0 without one.
    std::uintptr_t MainHandle() const;

    heron::platform::EventLoop& mLoop;
    StandaloneHost& mHost;
    std::filesystem::path mSettingsFile;
    DeviceMakers mMakers;
    const char* mDisplay = nullptr;
    std::unique_ptr<MainWindow> mMain;
    std::unique_ptr<PreferencesDialog> mPrefs;
    std::unique_ptr<AboutBox> mAbout;
    std::unique_ptr<NoticeBox> mNotice;
    bool mQuitRequested = false;
    // The window system went away: the windows are gone and the program runs on without them (said once).
    bool mLostDisplay = false;
};

}  // namespace kit::app
