#include "kit/app/standalone_ui.h"

#include <cstdio>

namespace heron::app {

StandaloneUi::StandaloneUi(platform::EventLoop& loop, StandaloneHost& host, std::filesystem::path settingsFile,
                           DeviceMakers makers)
    : loop_(loop), host_(host), settingsFile_(std::move(settingsFile)), makers_(std::move(makers)) {}

StandaloneUi::~StandaloneUi() { CloseWindows(); }

bool StandaloneUi::OpenMainWindow(const char* display, std::string& whyNot) {
    IAppPlugin* plugin = host_.Plugin();
    kit::IEditorDelegate* delegate = plugin ? plugin->EditorDelegate() : nullptr;
    if (!delegate) {
        whyNot = "the plug-in has no editor";
        return false;
    }
    display_ = display;
    MainWindow::Actions actions;
    actions.quit = [this] { RequestQuit(); };
    actions.preferences = [this] { OpenPreferences(); };
    actions.about = [this] { OpenAbout(); };
    actions.endSession = [this] {
        if (onEndSession) onEndSession();
    };
    main_ = MainWindow::Open(*delegate, plugin->EditorWidth(), plugin->EditorHeight(), "Cobalt Heron",
                             std::move(actions), whyNot, display);
    if (!main_) return false;
    main_->Window().onConnectionLost = [this] {
        if (lostDisplay_) return;
        lostDisplay_ = true;
        std::fputs("Cobalt Heron: the connection to the display was lost; the program plays on without a window "
                   "(Ctrl+C or SIGTERM quits).\n",
                   stderr);
        // Not inside the window's own handler: the windows go after it.
        loop_.Post([this] { CloseWindows(); });
    };
    // Destroyed from outside (not closed by request): the program must not run on without its window,
    // so it takes the quit path as a closed window does.
    main_->Window().onDestroyed = [this] {
        std::fputs("Cobalt Heron: the main window was destroyed; quitting.\n", stderr);
        RequestQuit();
    };
    // The dialogs are modal: while one is open, a press or a key in the main window brings it forward.
    main_->Window().interceptInput = [this] {
        if (!prefs_ && !about_ && !notice_) return false;
        if (notice_) notice_->Raise();
        else if (about_) about_->Raise();
        else prefs_->Raise();
        return true;
    };
    main_->AttachTo(loop_);
    return true;
}

std::uintptr_t StandaloneUi::MainHandle() const {
    return main_ && !main_->Window().Destroyed() ? main_->Window().NativeHandle() : 0;
}

void StandaloneUi::RequestQuit() {
    if (quitRequested_) return;
    quitRequested_ = true;
    loop_.Post([this] {
        CloseWindows();
        loop_.Quit();
    });
}

void StandaloneUi::CloseWindows() {
    notice_.reset();
    about_.reset();
    prefs_.reset();
    if (main_) {
        main_->DetachFrom(loop_);
        main_.reset();  // closes the editor, then the window
    }
}

void StandaloneUi::Raise() {
    if (main_) main_->Raise();
    if (prefs_) prefs_->Raise();
    if (notice_) notice_->Raise();
}

void StandaloneUi::OpenPreferences() {
    if (prefs_) {
        prefs_->Raise();
        return;
    }
    IAppPlugin* plugin = host_.Plugin();
    if (!plugin || !plugin->EditorDelegate() || quitRequested_) return;
    std::string error;
    auto prefs = std::make_unique<Preferences>(host_, settingsFile_, makers_);
    prefs_ = PreferencesDialog::Open(std::move(prefs), *plugin->EditorDelegate(), loop_,
                                     [this] { prefs_.reset(); }, error, display_, MainHandle());
    if (!prefs_) std::fprintf(stderr, "Cobalt Heron: the preferences cannot be shown: %s\n", error.c_str());
}

void StandaloneUi::OpenAbout() {
    if (about_) {
        about_->Raise();
        return;
    }
    IAppPlugin* plugin = host_.Plugin();
    if (!plugin || !plugin->EditorDelegate() || quitRequested_) return;
    std::string error;
    about_ = AboutBox::Open(*plugin->EditorDelegate(), loop_, [this] { about_.reset(); }, error, display_,
                            MainHandle());
}

void StandaloneUi::ShowNotice(const std::string& title, const std::string& text) {
    IAppPlugin* plugin = host_.Plugin();
    if (!MainHandle() || !plugin || !plugin->EditorDelegate() || quitRequested_) return;
    notice_.reset();
    std::string error;
    notice_ = NoticeBox::Open(*plugin->EditorDelegate(), loop_, title, text, [this] { notice_.reset(); }, error,
                              display_, MainHandle());
    if (!notice_) std::fprintf(stderr, "%s: the notice cannot be shown: %s\n", title.c_str(), error.c_str());
}

} // namespace heron::app
