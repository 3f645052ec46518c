/*
 * Keeps the main window and its three dialogs on the event loop and wires the window's menu
 * actions and events to its own methods. RequestQuit and a lost display close the windows from a
 * posted task rather than inside the window handler that triggered them, and a quit also stops the
 * loop. A dialog opens only while the plug-in has an editor delegate and no quit is pending. Each
 * dialog gets a closure that resets its own pointer when it closes. MainHandle gives the dialogs
 * the main window as their owner.
 */
#include "kit/app/standalone_ui.h"

#include <cstdio>

namespace kit::app {

StandaloneUi::StandaloneUi(heron::platform::EventLoop& loop, StandaloneHost& host, std::filesystem::path settingsFile,
                           DeviceMakers makers)
    : mLoop(loop), mHost(host), mSettingsFile(std::move(settingsFile)), mMakers(std::move(makers)) {}

// Closes any window still open when the object goes, whether or not a quit was requested.
StandaloneUi::~StandaloneUi() { CloseWindows(); }

bool StandaloneUi::OpenMainWindow(const char* display, std::string& whyNot) {
    IAppPlugin* plugin = mHost.Plugin();
    kit::IEditorDelegate* delegate = plugin ? plugin->EditorDelegate() : nullptr;
    if (!delegate) {
        whyNot = "the plug-in has no editor";
        return false;
    }
    // Kept so that dialogs opened later go to the same display.
    mDisplay = display;
    MainWindow::Actions actions;
    actions.quit = [this] { RequestQuit(); };
    actions.preferences = [this] { OpenPreferences(); };
    actions.about = [this] { OpenAbout(); };
    actions.endSession = [this] {
        if (onEndSession) onEndSession();
    };
    mMain = MainWindow::Open(*delegate, plugin->EditorWidth(), plugin->EditorHeight(), mHost.names, std::move(actions),
                             whyNot, display);
    if (!mMain) return false;
    mMain->Window().onConnectionLost = [this] {
        // Guarded so the message is printed and the close is posted only once.
        if (mLostDisplay) return;
        mLostDisplay = true;
        std::fprintf(stderr,
                     "%s: the connection to the display was lost; the program plays on without a window "
                     "(Ctrl+C or SIGTERM quits).\n",
                     mHost.names.name.c_str());
        // Not inside the window's own handler: the windows go after it.
        mLoop.Post([this] { CloseWindows(); });
    };
    // Destroyed from outside (not closed by request): the program must not run on without its window,
    // so it takes the quit path as a closed window does.
    mMain->Window().onDestroyed = [this] {
        std::fprintf(stderr, "%s: the main window was destroyed; quitting.\n", mHost.names.name.c_str());
        RequestQuit();
    };
    // The dialogs are modal: while one is open, a press or a key in the main window brings it forward.
    mMain->Window().interceptInput = [this] {
        // The notice is raised before About, and About before the preferences.
        if (!mPrefs && !mAbout && !mNotice) return false;
        if (mNotice) mNotice->Raise();
        else if (mAbout) mAbout->Raise();
        else mPrefs->Raise();
        return true;
    };
    mMain->AttachTo(mLoop);
    return true;
}

std::uintptr_t StandaloneUi::MainHandle() const {
    // 0 also while mMain still exists but its window was already destroyed.
    return mMain && !mMain->Window().Destroyed() ? mMain->Window().NativeHandle() : 0;
}

void StandaloneUi::RequestQuit() {
    // Set before the post, so a second request posts nothing and dialogs refuse to open while the
    // quit is pending.
    if (mQuitRequested) return;
    mQuitRequested = true;
    mLoop.Post([this] {
        CloseWindows();
        mLoop.Quit();
    });
}

void StandaloneUi::CloseWindows() {
    mNotice.reset();
    mAbout.reset();
    mPrefs.reset();
    if (mMain) {
        // The main window is detached from the loop before it is destroyed, after every dialog is
        // gone.
        mMain->DetachFrom(mLoop);
        mMain.reset();  // closes the editor, then the window
    }
}

void StandaloneUi::Raise() {
    if (mMain) mMain->Raise();
    if (mPrefs) mPrefs->Raise();
    if (mNotice) mNotice->Raise();
}

void StandaloneUi::OpenPreferences() {
    // A second request raises the open dialog instead of opening another.
    if (mPrefs) {
        mPrefs->Raise();
        return;
    }
    IAppPlugin* plugin = mHost.Plugin();
    if (!plugin || !plugin->EditorDelegate() || mQuitRequested) return;
    std::string error;
    auto prefs = std::make_unique<Preferences>(mHost, mSettingsFile, mMakers);
    mPrefs = PreferencesDialog::Open(
        std::move(prefs), *plugin->EditorDelegate(), mLoop, [this] { mPrefs.reset(); }, error, mDisplay, MainHandle());
    if (!mPrefs)
        std::fprintf(stderr, "%s: the preferences cannot be shown: %s\n", mHost.names.name.c_str(), error.c_str());
}

void StandaloneUi::OpenAbout() {
    if (mAbout) {
        mAbout->Raise();
        return;
    }
    IAppPlugin* plugin = mHost.Plugin();
    if (!plugin || !plugin->EditorDelegate() || mQuitRequested) return;
    std::string error;
    mAbout = AboutBox::Open(
        *plugin->EditorDelegate(), mHost.names, mLoop, [this] { mAbout.reset(); }, error, mDisplay, MainHandle());
}

void StandaloneUi::ShowNotice(const std::string& title, const std::string& text, NoticeAction action) {
    IAppPlugin* plugin = mHost.Plugin();
    if (!MainHandle() || !plugin || !plugin->EditorDelegate() || mQuitRequested) return;
    // Any open notice is closed and replaced by the new one.
    mNotice.reset();
    std::string error;
    mNotice = NoticeBox::Open(
        *plugin->EditorDelegate(), mHost.names, mLoop, title, text, [this] { mNotice.reset(); }, error, mDisplay,
        MainHandle(), std::move(action));
    // The failure message is prefixed with the notice's title.
    if (!mNotice) std::fprintf(stderr, "%s: the notice cannot be shown: %s\n", title.c_str(), error.c_str());
}

}  // namespace kit::app
