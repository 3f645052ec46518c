#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "kit/app/rt_devices.h"
#include "tests/support/temp_folder.h"

namespace kit::app {
namespace {

// Everything written to the standard error (the descriptor, so C, C++ and system writes alike) while
// it lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::filesystem::path& file) : mFile(file) {
        std::fflush(stderr);
        std::cerr.flush();
        mSaved = ::dup(2);
        const int fd = ::open(file.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    std::string Stop() {
        std::fflush(stderr);
        std::cerr.flush();
        ::dup2(mSaved, 2);
        ::close(mSaved);
        std::ifstream in(mFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path mFile;
    int mSaved = -1;
};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every listing of the MIDI devices makes new RtMidi objects, whose constructors warn on the standard
// error (no ALSA sequencer here; no MIDI input devices on a Windows machine without any). Once per
// process is enough.
TEST(RtMidiWarnings, AConstructorsWarningIsPassedOnOnce) {
    heron::test::TempFolder tmp;
    CapturedStandardError captured(tmp.Path() / "stderr.txt");
    for (int listing = 0; listing < 3; ++listing) {
        std::string error;
        auto in = MakeRtMidiInput("alsa", "Cobalt Heron", error);
        auto out = MakeRtMidiOutput("alsa", "Cobalt Heron", error);
        if (in) in->PortCount();
        if (out) out->PortCount();
    }
    const std::string text = captured.Stop();
    for (const char* warning :
         {"MidiInAlsa::initialize", "MidiOutAlsa::initialize", "MidiInWinMM::initialize", "MidiOutWinMM::initialize"}) {
        SCOPED_TRACE(warning);
        EXPECT_LE(Count(text, warning), 1u) << text;
    }
}

}  // namespace
}  // namespace kit::app
