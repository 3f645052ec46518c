// A Windows host of ours: loads the bundle's module with LoadLibraryW, makes instances on this thread (the
// host's user-interface thread, whose message loop the tests pump), shows the editor in a top-level window
// it made, and unloads the module again. The editor's window needs a display: under Wine, scripts/test
// gives Wine an Xvfb of its own; without one the editor tests skip, which fails the Windows stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/support/message_pump.h"
#include "tests/vst3/module_loader.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;
using namespace std::chrono_literals;

constexpr ParamID kHostProgram = 0x10001;
constexpr ParamID kStep1On = 46;
constexpr wchar_t kIdleWindowClass[] = L"HeronKitUiTimer";
constexpr wchar_t kEditorWindowClass[] = L"HeronKitWindow";
// The editor's design size; the view's pixel size is this times its scale.
constexpr double kDesignWidth = 1536.0;

// A component handler that notes each call's thread.
class RecordingHandler final : public HostObject<IComponentHandler> {
public:
    struct Call {
        char kind;  // 'b' begin, 'p' perform, 'e' end, 'r' restart
        ParamID id;
        DWORD thread;
    };
    ~RecordingHandler() { WaitForLastRelease(); }
    tresult PLUGIN_API beginEdit(ParamID id) override { return Log('b', id); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue) override { return Log('p', id); }
    tresult PLUGIN_API endEdit(ParamID id) override { return Log('e', id); }
    tresult PLUGIN_API restartComponent(int32) override { return Log('r', 0); }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::size_t Count(char kind) {
        const auto all = Calls();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const Call& c) { return c.kind == kind; }));
    }

private:
    tresult Log(char kind, ParamID id) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({kind, id, ::GetCurrentThreadId()});
        return kResultOk;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

// The host's frame: takes the view's size requests by resizing its window's client area.
class HostFrame final : public HostObject<IPlugFrame> {
public:
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* rect) override {
        ++resizes;
        if (!view || !rect) return kInvalidArgument;
        lastResize = *rect;
        if (window) SetClientSize(window, rect->getWidth(), rect->getHeight());
        return view->onSize(rect);
    }
    static void SetClientSize(HWND window, int width, int height) {
        RECT r{0, 0, width, height};
        ::AdjustWindowRectEx(&r, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
        ::SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    HWND window = nullptr;
    int resizes = 0;
    ViewRect lastResize;  // the size the view asked for last
};

// The host's top-level window, filled with magenta where no view covers it.
HWND MakeHostWindow(int width, int height) {
    static const ATOM atom = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = ::CreateSolidBrush(RGB(255, 0, 255));
        wc.lpszClassName = L"HeronTestHostWindow";
        return ::RegisterClassExW(&wc);
    }();
    if (!atom) return nullptr;
    HWND window =
        ::CreateWindowExW(0, L"HeronTestHostWindow", L"Cobalt Heron test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                          0, 0, 100, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    if (!window) return nullptr;
    HostFrame::SetClientSize(window, width, height);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::UpdateWindow(window);
    return window;
}

// What the screen shows of a window's client area (0x00RRGGBB, row by row).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] &
               0xFFFFFF;
    }
    // Distinct colours among a 32 x 32 grid of samples.
    std::size_t Colours() const {
        std::set<std::uint32_t> seen;
        for (int j = 0; j < 32; ++j)
            for (int i = 0; i < 32; ++i) seen.insert(At(width * (2 * i + 1) / 64, height * (2 * j + 1) / 64));
        return seen.size();
    }
    // A PNG file (RGB, deflate's stored blocks: large, but no library), for people to look at.
    bool WritePng(const std::filesystem::path& path) const {
        std::vector<std::uint8_t> raw;
        raw.reserve(static_cast<std::size_t>(height) * (static_cast<std::size_t>(width) * 3 + 1));
        for (int y = 0; y < height; ++y) {
            raw.push_back(0);  // no filter
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = At(x, y);
                raw.push_back(static_cast<std::uint8_t>(p >> 16));
                raw.push_back(static_cast<std::uint8_t>(p >> 8));
                raw.push_back(static_cast<std::uint8_t>(p));
            }
        }
        std::vector<std::uint8_t> z = {0x78, 0x01};
        for (std::size_t at = 0; at < raw.size() || at == 0;) {
            const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
            z.push_back(at + n == raw.size() ? 1 : 0);
            z.push_back(static_cast<std::uint8_t>(n)), z.push_back(static_cast<std::uint8_t>(n >> 8));
            z.push_back(static_cast<std::uint8_t>(~n)), z.push_back(static_cast<std::uint8_t>(~n >> 8));
            z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                     raw.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            if (n == 0) break;
        }
        std::uint32_t a = 1, b = 0;
        for (std::uint8_t v : raw) a = (a + v) % 65521, b = (b + a) % 65521;
        for (int i = 3; i >= 0; --i) z.push_back(static_cast<std::uint8_t>(((b << 16) | a) >> (8 * i)));
        std::ofstream out(path, std::ios::binary);
        auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
            std::vector<std::uint8_t> body(type, type + 4);
            body.insert(body.end(), data.begin(), data.end());
            std::uint32_t crc = 0xFFFFFFFF;
            for (std::uint8_t v : body) {
                crc ^= v;
                for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
            crc = ~crc;
            const auto size = static_cast<std::uint32_t>(data.size());
            for (int i = 3; i >= 0; --i) out.put(static_cast<char>(size >> (8 * i)));
            out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
            for (int i = 3; i >= 0; --i) out.put(static_cast<char>(crc >> (8 * i)));
        };
        out.write("\x89PNG\r\n\x1a\n", 8);
        std::vector<std::uint8_t> header;
        for (std::uint32_t v : {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)})
            for (int i = 3; i >= 0; --i) header.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
        chunk("IHDR", header);
        chunk("IDAT", z);
        chunk("IEND", {});
        return static_cast<bool>(out);
    }
};

Picture Screenshot(HWND window) {
    Picture picture;
    RECT client{};
    ::GetClientRect(window, &client);
    POINT origin{0, 0};
    ::ClientToScreen(window, &origin);
    picture.width = client.right;
    picture.height = client.bottom;
    if (picture.width <= 0 || picture.height <= 0) return picture;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ::BitBlt(memory, 0, 0, picture.width, picture.height, screen, origin.x, origin.y, SRCCOPY);
        ::GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        picture.pixels.assign(p,
                              p + static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height));
        ::SelectObject(memory, old);
    }
    if (bitmap) ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return picture;
}

// The process's use of what a leak would eat: window-system and GDI objects, kernel handles, heap bytes.
struct Usage {
    DWORD userObjects = 0, gdiObjects = 0, handles = 0;
    std::size_t heapBytes = 0;
};

Usage MeasureUsage() {
    Usage u;
    u.userObjects = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS);
    u.gdiObjects = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
    ::GetProcessHandleCount(::GetCurrentProcess(), &u.handles);
    std::vector<HANDLE> heaps(256);
    const DWORD n = ::GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    for (DWORD i = 0; i < n && i < heaps.size(); ++i) {
        if (!::HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) u.heapBytes += entry.cbData;
        ::HeapUnlock(heaps[i]);
    }
    return u;
}

int IdleWindows() {
    int n = 0;
    for (HWND w = ::FindWindowExW(HWND_MESSAGE, nullptr, kIdleWindowClass, nullptr); w;
         w = ::FindWindowExW(HWND_MESSAGE, w, kIdleWindowClass, nullptr))
        ++n;
    return n;
}

// The module, loaded by one test, and one instance of its class, made on this thread.
class WindowsHost : public ::testing::Test {
protected:
    void SetUp() override {
        module = static_cast<HMODULE>(OpenModule());
        ASSERT_NE(module, nullptr) << ModuleError();
        ASSERT_TRUE(EnterModule(module));
        auto getFactory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_TRUE(MakeInstance());
    }
    void TearDown() override {
        ReleaseInstance();
        if (factory) {
            EXPECT_EQ(factory->release(), 0u);
        }
        factory = nullptr;
        if (module) {
            EXPECT_TRUE(ExitModule(module));
            CloseModule(module);
            // No timer of the module is left to fire into the unloaded code.
            PumpMessagesFor(100ms);
        }
        module = nullptr;
    }

    bool MakeInstance() {
        PClassInfo info;
        if (factory->getClassInfo(0, &info) != kResultOk) return false;
        void* obj = nullptr;
        if (factory->createInstance(info.cid, IComponent::iid, &obj) != kResultOk || !obj) return false;
        component = static_cast<IComponent*>(obj);
        component->queryInterface(IEditController::iid, &obj);
        controller = static_cast<IEditController*>(obj);
        component->queryInterface(IAudioProcessor::iid, &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        return controller && processor && component->initialize(nullptr) == kResultOk &&
               controller->setComponentHandler(&handler) == kResultOk;
    }
    void ReleaseInstance() {
        if (!component) return;
        component->terminate();
        if (controller) controller->release();
        if (processor) processor->release();
        EXPECT_EQ(component->release(), 0u);
        component = nullptr;
        controller = nullptr;
        processor = nullptr;
    }

    // Why the editor cannot be shown here (empty when it can): no editor view in this build, or no
    // display to make windows on.
    std::string CannotShowEditor() {
        IPlugView* probe = controller->createView(ViewType::kEditor);
        if (!probe) return "this build has no editor window";
        probe->release();
        HWND window = MakeHostWindow(64, 64);
        if (!window) return "no display to make the host's window on";
        ::DestroyWindow(window);
        return {};
    }
    // A view attached to a new host window of its size, or null.
    IPlugView* OpenView(HWND& window) {
        IPlugView* view = controller->createView(ViewType::kEditor);
        if (!view) return nullptr;
        view->setFrame(&frame);
        ViewRect size;
        EXPECT_EQ(view->getSize(&size), kResultOk);
        window = MakeHostWindow(size.getWidth(), size.getHeight());
        frame.window = window;
        if (!window) {
            view->release();
            return nullptr;
        }
        EXPECT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
        return view;
    }
    // Pumps until the view's window shows the editor: not the host's magenta, and many colours.
    bool WaitForDrawing(HWND window) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            PumpMessagesFor(20ms);
            const Picture p = Screenshot(window);
            if (p.Colours() > 40 && p.At(p.width / 2, p.height / 2) != 0xFF00FF) return true;
        }
        return false;
    }
    // A click on the first step's on/off toggle, in the view's own pixels.
    bool ClickStepToggle(HWND window, const ViewRect& size) {
        HWND child = ::GetWindow(window, GW_CHILD);
        if (!child) return false;
        const double scale = size.getWidth() / kDesignWidth;
        const LPARAM at = MAKELPARAM(static_cast<int>(670 * scale), static_cast<int>(398 * scale));
        ::PostMessageW(child, WM_MOUSEMOVE, 0, at);
        ::PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(child, WM_LBUTTONUP, 0, at);
        return true;
    }

    HMODULE module = nullptr;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    RecordingHandler handler;
    HostFrame frame;
};

TEST_F(WindowsHost, IdleTaskTellsTheHostFromTheMessageLoopOfTheThreadThatMadeTheInstance) {
    // A program change from the audio side is loaded by the idle task, which then tells the host.
    ProcessSetup setup{kRealtime, kSample32, 256, 48000};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    processor->setProcessing(true);
    std::thread audio([&] {
        Buffers<float> io(2, 2, 256);
        ParamChanges changes;
        changes.Add(kHostProgram, 0, 1.0);
        ProcessData data = io.Data(256);
        data.inputParameterChanges = &changes;
        processor->process(data);
    });
    audio.join();
    // Without this thread's loop nothing runs: no thread of the plug-in's own calls the host.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(handler.Count('r'), 0u);
    ASSERT_TRUE(WaitPumping([&] { return handler.Count('r') > 0; }));
    for (const auto& call : handler.Calls()) EXPECT_EQ(call.thread, ::GetCurrentThreadId());
    EXPECT_EQ(IdleWindows(), 1);
    processor->setProcessing(false);
    component->setActive(false);
}

// A copy of the module under another name: a module of this test's own, which no other test of this
// process holds, so that its ExitDll is the last and FreeLibrary really unloads it.
TEST(WindowsModuleUnload, ClassGoesWithTheLastWindowAndNoTimerOutlivesTheModule) {
    const std::filesystem::path original = Vst3ModulePath();
    const std::filesystem::path copy = original.parent_path() / L"unload-test-copy.vst3";
    std::error_code error;
    std::filesystem::remove(copy, error);
    std::filesystem::copy_file(original, copy, error);
    ASSERT_FALSE(error) << error.message();
    // On a thread of its own that then ends, as a host that scans its plug-ins on a worker thread: the
    // module goes at FreeLibrary, and the thread's end calls nothing of it (a thread_local object with a
    // destructor made by the module's code would keep it loaded until then, and hang the thread's exit).
    // A module left loaded after FreeLibrary fails the test, and its thread is parked rather than ended,
    // so that the fault fails this test instead of hanging the program.
    std::promise<bool> unloaded;
    std::future<bool> unloadedResult = unloaded.get_future();
    std::thread host(
        [&] {
            bool stillLoaded = false;
            [&] {
                HMODULE module = ::LoadLibraryW(copy.c_str());
                ASSERT_NE(module, nullptr);
                ASSERT_TRUE(reinterpret_cast<bool (*)()>(ModuleSymbol(module, "InitDll"))());
                auto* factory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"))();
                ASSERT_NE(factory, nullptr);
                PClassInfo info;
                ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
                void* obj = nullptr;
                ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultOk);
                auto* component = static_cast<IComponent*>(obj);
                ASSERT_EQ(component->initialize(nullptr), kResultOk);
                PumpMessagesFor(60ms);  // its idle timer ticks
                // With a display, an editor opened and closed first: its window class goes at ExitDll too.
                bool viewOpened = false;
                if (HWND window = MakeHostWindow(200, 100)) {
                    IEditController* controller = nullptr;
                    component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
                    if (IPlugView* view = controller ? controller->createView(ViewType::kEditor) : nullptr) {
                        viewOpened = view->attached(window, kPlatformTypeHWND) == kResultOk;
                        EXPECT_TRUE(viewOpened);
                        PumpMessagesFor(50ms);
                        view->removed();
                        view->release();
                    }
                    if (controller) controller->release();
                    ::DestroyWindow(window);
                }

                WNDCLASSEXW wc{};
                wc.cbSize = sizeof wc;
                EXPECT_TRUE(::GetClassInfoExW(module, kIdleWindowClass, &wc));
                // The host calls ExitDll before the instance goes: the class stays while the instance's window does.
                ASSERT_TRUE(reinterpret_cast<bool (*)()>(ModuleSymbol(module, "ExitDll"))());
                EXPECT_TRUE(::GetClassInfoExW(module, kIdleWindowClass, &wc));
                PumpMessagesFor(60ms);
                component->terminate();
                EXPECT_EQ(component->release(), 0u);
                EXPECT_EQ(factory->release(), 0u);
                EXPECT_FALSE(::GetClassInfoExW(module, kIdleWindowClass, &wc));
                if (viewOpened) {
                    EXPECT_FALSE(::GetClassInfoExW(module, kEditorWindowClass, &wc));
                }
                EXPECT_EQ(IdleWindows(), 0);
                if (viewOpened) {
                    // Entered again without an unload in between: the editor shows again.
                    ASSERT_TRUE(reinterpret_cast<bool (*)()>(ModuleSymbol(module, "InitDll"))());
                    factory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"))();
                    ASSERT_EQ(factory->createInstance(info.cid, IEditController::iid, &obj), kResultOk);
                    auto* controller = static_cast<IEditController*>(obj);
                    ASSERT_EQ(controller->initialize(nullptr), kResultOk);
                    HWND window = MakeHostWindow(200, 100);
                    IPlugView* view = controller->createView(ViewType::kEditor);
                    ASSERT_NE(view, nullptr);
                    EXPECT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
                    PumpMessagesFor(50ms);
                    EXPECT_EQ(view->removed(), kResultOk);
                    EXPECT_EQ(view->release(), 0u);
                    ::DestroyWindow(window);
                    controller->terminate();
                    EXPECT_EQ(controller->release(), 0u);
                    EXPECT_EQ(factory->release(), 0u);
                    ASSERT_TRUE(reinterpret_cast<bool (*)()>(ModuleSymbol(module, "ExitDll"))());
                    EXPECT_FALSE(::GetClassInfoExW(module, kEditorWindowClass, &wc));
                }
                ASSERT_TRUE(::FreeLibrary(module));
                stillLoaded = ::GetModuleHandleW(copy.c_str()) != nullptr;
                EXPECT_FALSE(stillLoaded)
                    << "FreeLibrary left the module loaded: something of it holds it until the thread ends";
                // Nothing of the module's is left to be called: a timer of it would end this process here.
                PumpMessagesFor(100ms);
            }();
            unloaded.set_value(!stillLoaded);
            if (stillLoaded) ::Sleep(INFINITE);
        });
    if (!unloadedResult.get()) {
        host.detach();
        return;
    }
    host.join();
    EXPECT_EQ(::GetModuleHandleW(copy.c_str()), nullptr);
    PumpMessagesFor(100ms);
    std::filesystem::remove(copy, error);
}

TEST_F(WindowsHost, ViewOffersHwndOnly) {
    IPlugView* view = controller->createView(ViewType::kEditor);
    if (!view) GTEST_SKIP() << "this build has no editor window";
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultFalse);
    // Not a window: refused, and the view stays usable.
    EXPECT_NE(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234)), kPlatformTypeHWND),
              kResultOk);
    EXPECT_NE(view->attached(nullptr, kPlatformTypeHWND), kResultOk);
    EXPECT_NE(view->removed(), kResultOk);
    view->release();
}

TEST_F(WindowsHost, EditorDrawsTakesAClickAndOpensTwentyTimesWithoutLeaking) {
    if (const std::string why = CannotShowEditor(); !why.empty()) GTEST_SKIP() << why;
    Usage baseline;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        HWND window = nullptr;
        IPlugView* view = OpenView(window);
        ASSERT_NE(view, nullptr);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        ASSERT_TRUE(WaitForDrawing(window));
        if (round == 0) {
            const Picture shown = Screenshot(window);
            const auto folder = Vst3ModulePath().parent_path().parent_path().parent_path().parent_path();
            EXPECT_TRUE(shown.WritePng(folder / "editor-in-windows-host.png"));
            // The plug-in sets no icon on the host's window.
            EXPECT_EQ(::SendMessageW(window, WM_GETICON, ICON_BIG, 0), 0);
            EXPECT_EQ(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0), 0);
        }

        // A click on a switch: an edit of its parameter, from this thread.
        const std::size_t before = handler.Count('p');
        ASSERT_TRUE(ClickStepToggle(window, size));
        ASSERT_TRUE(WaitPumping([&] { return handler.Count('p') > before; }, 10s));
        bool sawStep = false;
        for (const auto& call : handler.Calls()) {
            EXPECT_EQ(call.thread, ::GetCurrentThreadId());
            sawStep = sawStep || (call.kind == 'p' && call.id == kStep1On);
        }
        EXPECT_TRUE(sawStep);

        // The host resizes its window: the view keeps its one size.
        HostFrame::SetClientSize(window, size.getWidth() + 40, size.getHeight() + 30);
        ViewRect bigger(0, 0, size.getWidth() + 40, size.getHeight() + 30);
        EXPECT_EQ(view->checkSizeConstraint(&bigger), kResultTrue);
        EXPECT_EQ(bigger.getWidth(), size.getWidth());
        EXPECT_EQ(view->onSize(&bigger), kResultOk);
        PumpMessagesFor(30ms);

        // Removed and attached again to the same window.
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(::GetWindow(window, GW_CHILD), nullptr);
        EXPECT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
        EXPECT_TRUE(WaitForDrawing(window));
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        EXPECT_EQ(view->release(), 0u);
        ::DestroyWindow(window);
        PumpMessagesFor(10ms);
        // The first rounds fill the caches of fonts and images; the rest must leave nothing behind.
        if (round == 1) baseline = MeasureUsage();
    }
    const Usage after = MeasureUsage();
    EXPECT_LE(after.userObjects, baseline.userObjects);
    EXPECT_LE(after.gdiObjects, baseline.gdiObjects);
    EXPECT_LE(after.handles, baseline.handles + 2);
    EXPECT_LE(after.heapBytes, baseline.heapBytes + 1024 * 1024);
    std::printf(
        "after 20 openings: user objects %lu -> %lu, GDI objects %lu -> %lu, handles %lu -> %lu, heap %zu -> %zu "
        "bytes\n",
        baseline.userObjects, after.userObjects, baseline.gdiObjects, after.gdiObjects, baseline.handles, after.handles,
        baseline.heapBytes, after.heapBytes);
    EXPECT_EQ(IdleWindows(), 1);
}

TEST_F(WindowsHost, ParentDestroyedBeforeRemovedNeverCrashesTheHost) {
    if (const std::string why = CannotShowEditor(); !why.empty()) GTEST_SKIP() << why;
    HWND window = nullptr;
    IPlugView* view = OpenView(window);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitForDrawing(window));
    ::DestroyWindow(window);
    // Frames, idle ticks and input go on without the window.
    PumpMessagesFor(100ms);
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(view->onWheel(1.f), kResultFalse);
    view->removed();
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
    // The instance takes a new view in a new window.
    IPlugView* again = OpenView(window);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(WaitForDrawing(window));
    EXPECT_EQ(again->removed(), kResultOk);
    again->setFrame(nullptr);
    EXPECT_EQ(again->release(), 0u);
    ::DestroyWindow(window);
}

// A DPI-aware host gives its scale before getSize, between getSize and attached (its window already made
// at the size it was told), or after attached; whichever, its window ends at the view's size.
TEST_F(WindowsHost, TheHostsWindowAndTheViewAgreeWhicheverOrderTheScaleComesIn) {
    if (const std::string why = CannotShowEditor(); !why.empty()) GTEST_SKIP() << why;
    enum Order { kBeforeGetSize, kBetweenGetSizeAndAttached, kAfterAttached };
    struct Case {
        const char* name;
        Order order;
        float scale;
    };
    const Case cases[] = {
        {"before-getsize-1.5", kBeforeGetSize, 1.5f},
        {"before-getsize-2", kBeforeGetSize, 2.f},
        {"before-attached-1.5", kBetweenGetSizeAndAttached, 1.5f},
        {"before-attached-2", kBetweenGetSizeAndAttached, 2.f},
        {"after-attached-1.5", kAfterAttached, 1.5f},
        {"after-attached-2", kAfterAttached, 2.f},
    };
    const auto folder = Vst3ModulePath().parent_path().parent_path().parent_path().parent_path();
    ViewRect unscaled;
    {
        IPlugView* probe = controller->createView(ViewType::kEditor);
        ASSERT_NE(probe, nullptr);
        ASSERT_EQ(probe->getSize(&unscaled), kResultOk);
        probe->release();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPlugView* view = controller->createView(ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        frame.resizes = 0;
        IPlugViewContentScaleSupport* scale = nullptr;
        ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
        if (c.order == kBeforeGetSize) {
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultTrue);
        }
        ViewRect told;
        ASSERT_EQ(view->getSize(&told), kResultOk);
        HWND window = MakeHostWindow(told.getWidth(), told.getHeight());
        ASSERT_NE(window, nullptr);
        frame.window = window;
        if (c.order == kBetweenGetSizeAndAttached) {
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultTrue);
        }
        ASSERT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
        if (c.order == kAfterAttached) {
            EXPECT_EQ(scale->setContentScaleFactor(c.scale), kResultTrue);
        }
        // The pixels only where the host's window fits on the screen (a 2x editor does not fit a 1080p
        // one): the system holds a larger window to the screen's size.
        RECT outer{};
        ::GetWindowRect(window, &outer);
        const bool fits = outer.right - outer.left <= ::GetSystemMetrics(SM_CXSCREEN) &&
                          outer.bottom - outer.top <= ::GetSystemMetrics(SM_CYSCREEN);
        if (fits) {
            ASSERT_TRUE(WaitForDrawing(window));
        }

        // The host's frame: the size it was told last (its window may be held to the screen's size).
        const ViewRect host = frame.resizes > 0 ? frame.lastResize : told;
        // The view's window follows its surface at its next frame.
        RECT shown{};
        WaitPumping(
            [&] {
                ::GetClientRect(::GetWindow(window, GW_CHILD), &shown);
                return shown.right == host.getWidth() && shown.bottom == host.getHeight();
            },
            10s);
        EXPECT_EQ(shown.right, host.getWidth());
        EXPECT_EQ(shown.bottom, host.getHeight());
        EXPECT_NEAR(shown.right, unscaled.getWidth() * c.scale, 2.0);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.getWidth(), host.getWidth());
        EXPECT_EQ(size.getHeight(), host.getHeight());
        if (fits) {
            EXPECT_TRUE(Screenshot(window).WritePng(folder / (std::string("editor-scale-") + c.name + ".png")));
        }

        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
        scale->release();
        EXPECT_EQ(view->release(), 0u);
        ::DestroyWindow(window);
        frame.window = nullptr;
        PumpMessagesFor(10ms);
    }
}

// A host that loads the module, makes an instance (and shows its editor), and unloads the module again,
// five times over: the process's private bytes stay where the first cycle left them, and its heap and kernel
// handles grow by no more than the statically linked runtimes keep of each load.
TEST(WindowsModuleUnload, LoadUseUnloadCyclesLeaveOnlyTheRuntimesLeftovers) {
    const bool display = [] {
        HWND probe = MakeHostWindow(64, 64);
        if (probe) ::DestroyWindow(probe);
        return probe != nullptr;
    }();
    if (!display) GTEST_SKIP() << "no display to make the host's window on";
    // The process's private bytes: its committed private memory, region by region (the system's own
    // counter is not kept by every Windows implementation).
    const auto privateBytes = [] {
        long long bytes = 0;
        MEMORY_BASIC_INFORMATION region{};
        for (const char* at = nullptr; ::VirtualQuery(at, &region, sizeof region) == sizeof region;
             at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
            if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
                bytes += static_cast<long long>(region.RegionSize);
            if (region.RegionSize == 0) break;
        }
        return bytes;
    };
    // The process's kernel handles, from the system's list of every process's handles (the process's own
    // count is not kept by every Windows implementation); -1 where neither can be had.
    const auto kernelHandles = [] {
        DWORD count = 0;
        if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count > 0) return static_cast<long>(count);
        struct Entry {
            USHORT process, backTrace;
            UCHAR type, attributes;
            USHORT value;
            void* object;
            ULONG access;
        };
        using Query = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
        const auto query = reinterpret_cast<Query>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
        if (!query) return -1L;
        std::vector<unsigned char> buffer(1 << 20);
        ULONG needed = 0;
        constexpr int kSystemHandleInformation = 16;
        while (query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed) < 0) {
            if (buffer.size() >= (64u << 20)) return -1L;
            buffer.resize(buffer.size() * 2);
        }
        ULONG entries = 0;
        std::memcpy(&entries, buffer.data(), sizeof entries);
        const auto* first = reinterpret_cast<const Entry*>(buffer.data() + sizeof(void*));
        long mine = 0;
        for (ULONG i = 0; i < entries; ++i)
            if (first[i].process == static_cast<USHORT>(::GetCurrentProcessId())) ++mine;
        return mine;
    };
    // A copy of its own: another test of this program may keep the module itself loaded.
    const std::filesystem::path copy = Vst3ModulePath().parent_path() / L"cycle-test-copy.vst3";
    std::error_code error;
    std::filesystem::remove(copy, error);
    std::filesystem::copy_file(Vst3ModulePath(), copy, error);
    ASSERT_FALSE(error) << error.message();
    for (const bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "with the editor shown" : "without the editor");
        const auto cycle = [&] {
            HMODULE module = ::LoadLibraryW(copy.c_str());
            ASSERT_NE(module, nullptr) << ModuleError();
            ASSERT_TRUE(EnterModule(module));
            auto* factory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(module, "GetPluginFactory"))();
            ASSERT_NE(factory, nullptr);
            PClassInfo info;
            ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
            void* obj = nullptr;
            ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid, &obj), kResultOk);
            auto* component = static_cast<IComponent*>(obj);
            ASSERT_EQ(component->initialize(nullptr), kResultOk);
            PumpMessagesFor(50ms);  // its idle timer ticks
            if (editor) {
                IEditController* controller = nullptr;
                component->queryInterface(IEditController::iid, reinterpret_cast<void**>(&controller));
                ASSERT_NE(controller, nullptr);
                IPlugView* view = controller->createView(ViewType::kEditor);
                ASSERT_NE(view, nullptr);
                ViewRect size;
                ASSERT_EQ(view->getSize(&size), kResultOk);
                HWND window = MakeHostWindow(size.getWidth(), size.getHeight());
                ASSERT_EQ(view->attached(window, kPlatformTypeHWND), kResultOk);
                EXPECT_TRUE(WaitPumping(
                    [&] {
                        const Picture p = Screenshot(window);
                        return p.Colours() > 40 && p.At(p.width / 2, p.height / 2) != 0xFF00FF;
                    },
                    10s));
                EXPECT_EQ(view->removed(), kResultOk);
                EXPECT_EQ(view->release(), 0u);
                ::DestroyWindow(window);
                controller->release();
            }
            component->terminate();
            EXPECT_EQ(component->release(), 0u);
            EXPECT_EQ(factory->release(), 0u);
            EXPECT_TRUE(ExitModule(module));
            CloseModule(module);
            EXPECT_EQ(::GetModuleHandleW(copy.c_str()), nullptr) << "the module stayed loaded";
            PumpMessagesFor(50ms);
        };
        // The first cycle loads the system's libraries the module uses, for good.
        cycle();
        const long long firstBytes = privateBytes();
        const Usage first = MeasureUsage();
        const long firstHandles = kernelHandles();
        constexpr int kCycles = 5;
        long long heapGrowth = 0;
        long handleGrowth = 0;
        for (int i = 2; i <= 1 + kCycles; ++i) {
            cycle();
            const long long bytes = privateBytes();
            const Usage now = MeasureUsage();
            const long handles = kernelHandles();
            std::printf("%s, cycle %d: private bytes %lld -> %lld, heap %zu -> %zu, kernel handles %ld -> %ld\n",
                        editor ? "editor" : "no editor", i, firstBytes, bytes, first.heapBytes, now.heapBytes,
                        firstHandles, handles);
            EXPECT_LE(bytes - firstBytes, 1LL << 20) << "cycle " << i;
            heapGrowth = static_cast<long long>(now.heapBytes) - static_cast<long long>(first.heapBytes);
            handleGrowth = firstHandles >= 0 && handles >= 0 ? handles - firstHandles : 0;
        }
        // What the statically linked runtimes keep of each load, which only the process's end frees: the
        // threading runtime's record of the host's thread (a duplicate of its handle and an event, and under
        // 1 KB of heap), and pixman's chain of drawing implementations made when the module loads (about
        // 12 KB). The editor's pixman also keeps its thread-local storage key's lock (two semaphores). The
        // C++ runtime's emergency exception buffer (about 75 KB) must go with the module.
        constexpr long long kHeapPerCycle = 24 << 10;
        EXPECT_LE(heapGrowth, kHeapPerCycle * kCycles);
        const long handlesPerCycle = editor ? 4 : 2;
        EXPECT_LE(handleGrowth, handlesPerCycle * kCycles);
    }
    std::filesystem::remove(copy, error);
}

}  // namespace
