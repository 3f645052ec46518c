// The host on real RtAudio and RtMidi streams through JACK dummy servers. They run only when
// HERON_JACK_SERVER names a running server (scripts/test starts one); the cases that need a server of
// their own (no capture ports, a stopped server, a given period) start and stop it here by process id.
#include <gtest/gtest.h>

#include <RtAudio.h>
#include <RtMidi.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/kestrel_app.h"
#include "kit/app/preferences.h"
#include "kit/app/rt_devices.h"
#include "kit/app/standalone_host.h"
#include "kit/app/startup.h"
#include "tests/app/fake_devices.h"

namespace kit::app {
namespace {

using test::Probe;
using test::TestPlugin;
using test::WaitFor;
using Clock = std::chrono::steady_clock;

const char* SharedServer() {
    const char* name = std::getenv("HERON_JACK_SERVER");
    return name && *name ? name : nullptr;
}

// Points libjack at the named server for as long as it lives.
class UseServer {
public:
    explicit UseServer(const std::string& name) {
        const char* old = std::getenv("JACK_DEFAULT_SERVER");
        if (old) old_ = old, hadOld_ = true;
        ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~UseServer() {
        if (hadOld_) ::setenv("JACK_DEFAULT_SERVER", old_.c_str(), 1);
        else ::unsetenv("JACK_DEFAULT_SERVER");
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

bool ServerAnswers() {
    std::string error;
    auto audio = MakeRtAudioDevice("jack", KestrelApp::Names().name, error);
    try {
        return audio && audio->DeviceCount() > 0;
    } catch (...) {
        return false;
    }
}

// A dummy JACK server of our own, stopped by its process id.
class JackServer {
public:
    JackServer(const std::string& name, std::vector<std::string> driverArgs) : name_(name) {
        std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name, "-d", "dummy"};
        args.insert(args.end(), driverArgs.begin(), driverArgs.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("jackd", argv.data());
            ::_exit(127);
        }
        UseServer use(name_);
        ready_ = pid_ > 0 && WaitFor(ServerAnswers, 10000);
    }
    ~JackServer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        // A server that lost a client while stopped needs about 6 s to finish. Killing it instead
        // would leave its entry in JACK's shared registry, which has room for only 8 servers.
        for (int i = 0; i < 1500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Ready() const { return ready_; }
    pid_t Pid() const { return pid_; }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

std::string PrivateName(const char* what) { return std::string("heron-") + what + "-" + std::to_string(::getpid()); }

// A host on the JACK back-end with a test plug-in, opened as the start-up would open it.
struct JackRig {
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::unique_ptr<StandaloneHost> host;
    TestPlugin* plugin = nullptr;
    StreamChoice choice;
    bool opened = false;
    long long openMs = 0, firstBufferMs = -1;

    KestrelApp* kestrel = nullptr;

    // With the test plug-in, or with the program's own plug-in.
    explicit JackRig(bool withKestrel = false) {
        if (withKestrel) {
            auto k = std::make_unique<KestrelApp>();
            kestrel = k.get();
            host = std::make_unique<StandaloneHost>(std::move(k));
        } else {
            auto p = std::make_unique<TestPlugin>(2, 2, probe);
            plugin = p.get();
            host = std::make_unique<StandaloneHost>(std::move(p));
        }
        host->names = KestrelApp::Names();
    }
    void Open() {
        const auto start = Clock::now();
        std::string error;
        auto audio = MakeRtAudioDevice("jack", KestrelApp::Names().name, error);
        ASSERT_NE(audio, nullptr) << error;
        AudioSettings settings;  // 44100 Hz asked: the server's own rate must win
        choice = ChooseStream(*audio, settings);
        ASSERT_TRUE(choice.ok) << choice.error;
        host->SetAudio(std::move(audio));
        opened = host->OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate, settings.buffer);
        openMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (opened && WaitFor([&] { return host->ProcessedFrames() > 0; }, 3000))
            firstBufferMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }
};

// Forwards to Kestrel and sums the time spent in its block processing (read after the stream closed).
class TimedKestrel final : public IAppPlugin {
public:
    int NumInputChannels() const override { return app.NumInputChannels(); }
    int NumOutputChannels() const override { return app.NumOutputChannels(); }
    void Reset(double sampleRate, int maxBlockFrames) override { app.Reset(sampleRate, maxBlockFrames); }
    void ProcessBlock(const double* const* inputs, double* const* outputs, int nFrames) override {
        const auto start = Clock::now();
        app.ProcessBlock(inputs, outputs, nFrames);
        busy += Clock::now() - start;
    }
    void PushMidi(const AppMidiMsg& msg) override { app.PushMidi(msg); }

    KestrelApp app;
    Clock::duration busy{};
};

#define REQUIRE_JACK() \
    if (!SharedServer()) GTEST_SKIP() << "HERON_JACK_SERVER is not set (scripts/test sets it)"

TEST(JackStream, DuplexStreamProcessesAudioInBlocksOf64) {
    REQUIRE_JACK();
    UseServer use(SharedServer());
    JackRig rig;
    rig.Open();
    ASSERT_TRUE(rig.opened);
    EXPECT_EQ(rig.choice.sampleRate, 48000u);
    EXPECT_EQ(rig.host->ActiveInputChannels(), 2u);
    EXPECT_EQ(rig.host->ActiveOutputChannels(), 2u);
    ASSERT_GE(rig.firstBufferMs, 0);
    ASSERT_TRUE(WaitFor([&] { return rig.host->ProcessedFrames() >= 48000 / 5; }, 3000));
    std::printf("[ MEASURE  ] open %lld ms, first processed buffer %lld ms after creating the device\n", rig.openMs,
                rig.firstBufferMs);
    const auto start = Clock::now();
    rig.host->CloseAudioStream();
    const auto closeMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(closeMs, 900);  // the fade-out is confirmed by the next buffer, not by the 1000 ms limit
    EXPECT_EQ(rig.plugin->badBlocks.load(), 0);
    EXPECT_GT(rig.plugin->blockSizes[64].load(), 0);
    EXPECT_EQ(rig.plugin->resetBlock.load(), 64);
    EXPECT_EQ(rig.plugin->resetRate.load(), 48000.0);
}

TEST(JackPreferences, ChosenDevicesReopenTheStreamCancelRestoresAndTheFileKeepsTheChoice) {
    REQUIRE_JACK();
    UseServer use(SharedServer());
    JackRig rig(true);
    rig.host->settings.audio.driver = "jack";
    rig.host->settings.audio.sr = 44100;  // not the server's rate: the stream takes the server's
    rig.Open();
    ASSERT_TRUE(rig.opened);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("heron-jack-prefs-" + std::to_string(::getpid()) + ".ini");
    std::filesystem::remove(file);

    Preferences prefs(*rig.host, file, RtDeviceMakers(KestrelApp::Names().name));
    // The server decides rate and period: the dialog shows what runs and keeps the request apart.
    EXPECT_EQ(prefs.ShownSampleRate(), 48000u);
    EXPECT_EQ(prefs.SampleRateNote(), "requested 44100 Hz");
    EXPECT_EQ(prefs.ShownBufferFrames(), rig.host->BufferFrames());
    EXPECT_EQ(rig.host->BufferFrames(), 256u) << "scripts/test's server runs with 256-frame periods";
    EXPECT_EQ(prefs.BufferNote(), "requested 512 frames");
    EXPECT_EQ(prefs.Edited().audio.sr, 44100u) << "showing changes no setting";
    EXPECT_EQ(prefs.Edited().audio.buffer, 512u);
    EXPECT_EQ(prefs.Drivers().front(), "auto");
    EXPECT_NE(std::find(prefs.Drivers().begin(), prefs.Drivers().end(), "jack"), prefs.Drivers().end());
    // The dummy server's ports form the device "system", on both sides.
    const auto& outs = prefs.OutputDevices();
    ASSERT_NE(std::find(outs.begin(), outs.end(), "system"), outs.end());
    const auto& ins = prefs.InputDevices();
    ASSERT_NE(std::find(ins.begin(), ins.end(), "system"), ins.end());
    prefs.SetOutputDevice("system");
    prefs.SetInputDevice("system");
    const auto rates = prefs.SampleRates();
    EXPECT_NE(std::find(rates.begin(), rates.end(), 48000u), rates.end());
    prefs.SetSampleRate(48000);
    prefs.SetBufferFrames(1024);

    const std::string status = prefs.Apply();
    EXPECT_NE(status.find("Playing through JACK: system"), std::string::npos) << status;
    EXPECT_EQ(rig.host->SampleRate(), 48000);
    EXPECT_EQ(rig.host->ActiveInputChannels(), 2u);
    const std::uint64_t before = rig.host->ProcessedFrames();
    EXPECT_TRUE(WaitFor([&] { return rig.host->ProcessedFrames() > before; }, 3000)) << "the reopened stream runs";
    SettingsFile saved;
    saved.Load(file);
    EXPECT_EQ(saved.settings.audio.outdev, "system");
    EXPECT_EQ(saved.settings.audio.sr, 48000u);
    EXPECT_EQ(saved.settings.audio.buffer, 1024u);

    // Cancel after the applied change: the settings the dialog opened with, running and written.
    prefs.Cancel();
    EXPECT_EQ(rig.host->settings.audio.outdev, "");
    EXPECT_EQ(rig.host->settings.audio.sr, 44100u);
    const std::uint64_t restored = rig.host->ProcessedFrames();
    EXPECT_TRUE(WaitFor([&] { return rig.host->ProcessedFrames() > restored; }, 3000));
    saved.Load(file);
    EXPECT_EQ(saved.settings.audio.outdev, "");
    EXPECT_EQ(saved.settings.audio.buffer, 512u);
    rig.host->CloseAudioStream();
    std::filesystem::remove(file);
}

TEST(JackStream, ServerWithoutCapturePortsGivesOutputOnlyStream) {
    REQUIRE_JACK();
    JackServer server(PrivateName("nocapture"), {"-r", "48000", "-p", "256", "-C", "0", "-P", "2"});
    ASSERT_TRUE(server.Ready());
    UseServer use(server.Name());
    JackRig rig;
    rig.Open();
    ASSERT_TRUE(rig.opened);
    EXPECT_EQ(rig.host->ActiveInputChannels(), 0u);
    EXPECT_EQ(rig.host->ActiveOutputChannels(), 2u);
    ASSERT_TRUE(WaitFor([&] { return rig.host->ProcessedFrames() >= 4096; }, 3000));
    rig.host->CloseAudioStream();
    EXPECT_EQ(rig.plugin->maxInput.load(), 0.0);  // the plug-in was given silence
}

TEST(JackStream, StoppedServerMakesShutdownGiveUpAtItsTimeLimit) {
    REQUIRE_JACK();
    JackServer server(PrivateName("stopped"), {"-r", "48000", "-p", "256"});
    ASSERT_TRUE(server.Ready());

    // The abandoned worker stays stuck inside libjack, holding its locks for the rest of the process;
    // so the program's last moments are played in a child process of their own.
    struct Report {
        bool opened = false, clean = true;
        long long ms = 0;
        int lines = 0;
        bool lineMatches = false;
        int pluginDestroyed = -1;
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        Report r;
        UseServer use(server.Name());
        JackRig rig;
        rig.Open();
        r.opened = rig.opened && WaitFor([&] { return rig.host->ProcessedFrames() >= 4096; }, 3000);
        if (r.opened) {
            ::kill(server.Pid(), SIGSTOP);
            std::vector<std::string> lines;
            const auto start = Clock::now();
            const QuitResult quit = OnMainWindowDestroy(rig.host, 3000, [&](const char* l) { lines.push_back(l); });
            r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            r.clean = quit.clean;
            r.lines = static_cast<int>(lines.size());
            r.lineMatches = r.lines == 1 && lines[0] == kShutdownFailedLine;
            r.pluginDestroyed = rig.probe->pluginDestroyed.load();
        }
        [[maybe_unused]] auto written = ::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    Report r;
    const auto got = ::read(fds[0], &r, sizeof r);
    ::close(fds[0]);
    // The child goes first, so the server finds its client gone when it runs again.
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::kill(server.Pid(), SIGCONT);

    ASSERT_EQ(got, static_cast<ssize_t>(sizeof r));
    ASSERT_TRUE(r.opened);
    std::printf("[ MEASURE  ] shutdown against a stopped server returned after %lld ms\n", r.ms);
    EXPECT_FALSE(r.clean);
    EXPECT_GE(r.ms, 2950);
    EXPECT_LE(r.ms, 4500);
    EXPECT_EQ(r.lines, 1);
    EXPECT_TRUE(r.lineMatches);
    EXPECT_EQ(r.pluginDestroyed, 0);  // kept alive: the worker may still be inside libjack
}

TEST(JackMidi, NoteFromAJackMidiPortChangesTheDelayInMidiPlayMode) {
    REQUIRE_JACK();
    UseServer use(SharedServer());
    JackRig rig(true);
    const ParamChange changes[] = {{kMidiMode, 1.0}, {kMidiRoot, 60.0}};
    rig.kestrel->Plugin().ApplyParamChanges(changes);
    rig.Open();
    ASSERT_TRUE(rig.opened);

    // The keyboard: a JACK MIDI output port of a client of our own.
    RtMidiOut keys(RtMidi::UNIX_JACK, "heron-test-keys");
    keys.openVirtualPort("keys");
    std::string error;
    auto in = MakeRtMidiInput("jack", KestrelApp::Names().name, error);
    ASSERT_NE(in, nullptr) << error;
    ASSERT_EQ(OpenMidiPortByName(*in, "heron-test-keys:keys", "Cobalt Heron In"), "");
    rig.host->SetMidiInput(std::move(in), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let JACK connect the ports

    std::vector<unsigned char> noteOn = {0x90, 67, 100};
    keys.sendMessage(&noteOn);
    const DelayEngine& engine = rig.kestrel->Plugin().AudioEngine();
    // Let a few periods take the note, then stop the stream: the engine is read once no callback runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    rig.host->CloseAudioStream();
    ASSERT_EQ(engine.SequencerPart().HeldCount(), 1);
    EXPECT_EQ(engine.SequencerPart().HeldNote(0), 67);
    EXPECT_NEAR(engine.SequencerPart().GlideTarget(), -7.0 / 12.0, 1e-12);  // a fifth up: the delay 2^(-7/12) as long

    std::vector<std::string> lines;
    EXPECT_TRUE(OnMainWindowDestroy(rig.host, 3000, [&](const char* l) { lines.push_back(l); }).clean);
    EXPECT_TRUE(lines.empty());
}

// The names of the devices plain RtAudio lists on the JACK server: one per client with audio ports.
std::vector<std::string> RawJackDevices() {
    std::vector<std::string> names;
    RtAudio rt(RtAudio::UNIX_JACK);
    rt.showWarnings(false);
    const unsigned count = rt.getDeviceCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(rt.getDeviceInfo(i).name);
    return names;
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// In the JACK graph the program is "Cobalt Heron"; its own audio and MIDI ports are never offered back
// to it as devices, and the MIDI ports of other clients are.
TEST(JackDevices, TheClientIsCobaltHeronAndItsOwnPortsAreNoDevices) {
    REQUIRE_JACK();
    UseServer use(SharedServer());
    JackRig rig(true);
    rig.host->settings.audio.driver = "jack";
    rig.Open();
    ASSERT_TRUE(rig.opened);
    const std::vector<std::string> raw = RawJackDevices();
    EXPECT_TRUE(Has(raw, "Cobalt Heron")) << "the running stream's client";
    EXPECT_FALSE(Has(raw, "RtApiJack"));

    // Another client's MIDI output port to choose, and one of our own MIDI outputs running.
    RtMidiOut keys(RtMidi::UNIX_JACK, "heron-test-keys");
    keys.openVirtualPort("keys");
    RtMidiIn sink(RtMidi::UNIX_JACK, "heron-test-sink");
    sink.openVirtualPort("in");
    std::string error;
    auto out = MakeRtMidiOutput("jack", KestrelApp::Names().name, error);
    ASSERT_NE(out, nullptr) << error;
    ASSERT_EQ(OpenMidiPortByName(*out, "heron-test-sink:in", "Cobalt Heron Out"), "");

    Preferences prefs(*rig.host, {}, RtDeviceMakers(KestrelApp::Names().name));
    for (const auto* list : {&prefs.InputDevices(), &prefs.OutputDevices()}) {
        EXPECT_TRUE(Has(*list, "system"));
        for (const std::string& name : *list) EXPECT_EQ(name.find("Cobalt Heron"), std::string::npos) << name;
    }
    EXPECT_TRUE(Has(prefs.MidiInputs(), "heron-test-keys:keys"));
    for (const std::string& name : prefs.MidiInputs()) EXPECT_EQ(name.find("Cobalt Heron"), std::string::npos) << name;

    // Named in the settings, our own client is not found: the default device plays instead.
    AudioSettings own;
    own.outdev = own.indev = "Cobalt Heron";
    const StreamChoice choice = ChooseStream(*rig.host->Audio(), own);
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.outputName, "system");
    EXPECT_EQ(choice.inputName, "system");

    // Where no ALSA sequencer exists, the ALSA side's MIDI input still finds the JACK ports.
    if (::access("/dev/snd/seq", F_OK) != 0) {
        auto in = MakeRtMidiInput("alsa", KestrelApp::Names().name, error);
        ASSERT_NE(in, nullptr) << error;
        EXPECT_EQ(OpenMidiPortByName(*in, "heron-test-keys:keys", "Cobalt Heron In"), "");
    }
    out.reset();
    rig.host->CloseAudioStream();
}

// Not a test of behaviour but the measurement of the callback's load with Kestrel: process CPU time
// over wall time while a stream runs, at 48 kHz with 64- and 256-frame periods.
TEST(JackMeasure, CallbackCpuShareAt48k) {
    REQUIRE_JACK();
    for (const char* period : {"64", "256"}) {
        SCOPED_TRACE(period);
        JackServer server(PrivateName((std::string("measure") + period).c_str()), {"-r", "48000", "-p", period});
        ASSERT_TRUE(server.Ready());
        UseServer use(server.Name());
        auto timed = std::make_unique<TimedKestrel>();
        TimedKestrel* kestrel = timed.get();
        StandaloneHost host(std::move(timed));
        std::string error;
        const auto start = Clock::now();
        host.SetAudio(MakeRtAudioDevice("jack", KestrelApp::Names().name, error));
        ASSERT_NE(host.Audio(), nullptr) << error;
        const StreamChoice choice = ChooseStream(*host.Audio(), AudioSettings{});
        ASSERT_TRUE(host.OpenAudioStream(choice.inputDevice, choice.outputDevice, choice.sampleRate, 512));
        ASSERT_TRUE(WaitFor([&] { return host.ProcessedFrames() > 0; }, 3000));
        const auto firstMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

        auto cpu = [] {
            rusage u{};
            ::getrusage(RUSAGE_SELF, &u);
            return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
        };
        const double cpu0 = cpu();
        const auto frames0 = host.ProcessedFrames();
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double processUs = cpu() - cpu0;
        const double wallUs = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        const auto frames = host.ProcessedFrames() - frames0;
        host.CloseAudioStream();
        const double kestrelUs = std::chrono::duration<double, std::micro>(kestrel->busy).count();
        const double totalFrames = static_cast<double>(host.ProcessedFrames());
        // Kestrel's time per frame over the length of a frame: its share of one core in real time.
        const double kestrelShare = kestrelUs / (totalFrames / 48000.0 * 1e6);
        std::printf(
            "[ MEASURE  ] period %s: first buffer %lld ms, %llu frames in %.2f s; process CPU %.2f %% of "
            "wall time; Kestrel's block processing %.2f %% of real time\n",
            period, static_cast<long long>(firstMs), static_cast<unsigned long long>(frames), wallUs / 1e6,
            processUs / wallUs * 100, kestrelShare * 100);
    }
}

}  // namespace
}  // namespace kit::app
