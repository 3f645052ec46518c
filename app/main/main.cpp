// Cobalt Heron, the standalone program.
#include "app/kestrel_app.h"
#include "kit/app/startup.h"

int main() {
    return heron::app::RunStandalone([] { return std::make_unique<heron::app::KestrelApp>(); });
}
