// Cobalt Heron, the standalone program.
#include "app/kestrel_app.h"
#include "kit/app/startup.h"

namespace {
int Run() {
    return kit::app::RunStandalone(KestrelApp::Names(), [] { return std::make_unique<KestrelApp>(); });
}
}  // namespace

#ifdef _WIN32
#include <windows.h>

// A GUI program: Windows enters it here, with no console of its own.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
#else
int main() { return Run(); }
#endif
