// Loads the built bundle as a host does (dlopen, or LoadLibraryW on Windows), and checks the module
// from the outside.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <elf.h>
#endif

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tests/vst3/module_loader.h"
#include "tests/vst3/vst3_host.h"

namespace {

using namespace heron::test;

#ifdef _WIN32
// The names in a DLL's export table (PE32+), read from the file.
std::set<std::string> ExportedSymbols(const std::filesystem::path& path) {
    // The whole file is read into memory. A file that cannot be opened gives an empty image, so
    // the first bounds check fails and the set comes back empty.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // Checks that `size` bytes starting at `offset` lie inside the image. It compares `size` with
    // what remains after `offset` rather than adding the two, so the sum cannot wrap. For example,
    // with a 100-byte image, offset 98 and size 4 give 4 <= 2, which is false.
    auto fits = [&](std::size_t offset, std::size_t size) {
        return offset <= image.size() && size <= image.size() - offset;
    };
    // Reads a little-endian word and gives 0 for any out-of-range read. A bad offset then fails
    // the signature or later checks instead of reading past the buffer.
    auto read32 = [&](std::size_t offset) {
        std::uint32_t v = 0;
        if (fits(offset, 4)) std::memcpy(&v, image.data() + offset, 4);
        return v;
    };
    if (!fits(0, sizeof(IMAGE_DOS_HEADER))) return names;
    // `e_lfanew` in the DOS header holds the file offset of the NT headers.
    const std::size_t nt = read32(offsetof(IMAGE_DOS_HEADER, e_lfanew));
    if (!fits(nt, sizeof(IMAGE_NT_HEADERS64)) || read32(nt) != IMAGE_NT_SIGNATURE) return names;
    IMAGE_NT_HEADERS64 headers;
    std::memcpy(&headers, image.data() + nt, sizeof headers);
    // Only the 64-bit optional header is accepted. A 32-bit image gives an empty set, so the
    // export test fails rather than misreading the fields.
    if (headers.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return names;
    const IMAGE_DATA_DIRECTORY exports = headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // Relative virtual addresses to file offsets through the section table.
    const std::size_t sections =
        nt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + headers.FileHeader.SizeOfOptionalHeader;
    // Finds the section whose range [VirtualAddress, VirtualAddress + SizeOfRawData) holds the
    // address and rebases it onto PointerToRawData. For example, address 0x3010 in a section at
    // 0x3000 with raw data at 0x1200 maps to 0x1210.
    auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (int i = 0; i < headers.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            if (!fits(sections + i * sizeof section, sizeof section)) break;
            std::memcpy(&section, image.data() + sections + i * sizeof section, sizeof section);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        // No section matched, so `image.size()` is returned. Every later `fits` or `name <
        // image.size()` check then rejects it.
        return image.size();
    };
    // An image without an export directory exports nothing.
    if (exports.VirtualAddress == 0) return names;
    const std::size_t directory = offsetOf(exports.VirtualAddress);
    if (!fits(directory, sizeof(IMAGE_EXPORT_DIRECTORY))) return names;
    IMAGE_EXPORT_DIRECTORY table;
    std::memcpy(&table, image.data() + directory, sizeof table);
    const std::size_t nameTable = offsetOf(table.AddressOfNames);
    // The name table holds `NumberOfNames` 4-byte addresses. Exports known only by ordinal are not
    // in it and so are not collected.
    for (DWORD i = 0; i < table.NumberOfNames; ++i) {
        const std::size_t name = offsetOf(read32(nameTable + 4 * i));
        // `strnlen` stops at the end of the image when a name has no terminator inside the file.
        if (name < image.size())
            names.insert(std::string(image.data() + name, strnlen(image.data() + name, image.size() - name)));
    }
    return names;
}
#else
// The defined global symbols of a shared object's dynamic symbol table.
std::set<std::string> ExportedSymbols(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file shorter than an ELF header gives an empty set.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // Only 64-bit ELF files with the right magic bytes are read. Anything else gives an empty set.
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64) return names;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int s = 0; s < header->e_shnum; ++s) {
        // Only the dynamic symbol table is read, since that is what the loader resolves against.
        // Entries of the static symbol table are not counted.
        if (sections[s].sh_type != SHT_DYNSYM) continue;
        // `sh_link` of a symbol table section indexes its string table. Each `st_name` is an
        // offset into that string table.
        const Elf64_Shdr& strings = sections[sections[s].sh_link];
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[s].sh_offset);
        const std::size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        // Starts at 1 because entry 0 of a symbol table is the reserved null symbol.
        for (std::size_t i = 1; i < count; ++i) {
            const int binding = ELF64_ST_BIND(symbols[i].st_info);
            // Imports (undefined symbols) and local symbols are skipped. Global and weak
            // definitions count as exported.
            if (symbols[i].st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            names.insert(image.data() + strings.sh_offset + symbols[i].st_name);
        }
    }
    return names;
}
#endif

// Copies `char16` units up to the terminating zero without any conversion, so the result can be
// compared with `u""` literals.
std::u16string Utf16(const char16* text) {
    std::u16string s;
    for (; *text; ++text) s += static_cast<char16_t>(*text);
    return s;
}

// The bundle, loaded for the whole suite as a host keeps a module loaded.
class Vst3Module : public ::testing::Test {
protected:
    // The module is opened and entered once for the suite. Every test shares `handle` and
    // `getFactory`, and TearDownTestSuite gives back this one entry.
    static void SetUpTestSuite() {
        handle = OpenModule();
        ASSERT_NE(handle, nullptr) << ModuleError();
        getFactory = reinterpret_cast<GetFactoryProc>(ModuleSymbol(handle, "GetPluginFactory"));
        // All three entry points are checked before any of them is called.
        ASSERT_TRUE(getFactory && ModuleSymbol(handle, kModuleEntryName) && ModuleSymbol(handle, kModuleExitName));
        ASSERT_TRUE(moduleEntry());
    }
    // `handle` is cleared so that a second teardown does nothing.
    static void TearDownTestSuite() {
        if (handle) {
            moduleExit();
            CloseModule(handle);
        }
        handle = nullptr;
    }
    static bool moduleEntry() { return EnterModule(handle); }
    static bool moduleExit() { return ExitModule(handle); }

    // The class identifier: the four words 0xF2AEE70D, 0x00DE4F4E, 'OrWk', 'CbHn' in the SDK's layout for
    // this platform (COM order on Windows, the words' own byte order elsewhere).
    static std::vector<std::uint8_t> ExpectedClassId() {
#if COM_COMPATIBLE
        return {0x0D, 0xE7, 0xAE, 0xF2, 0xDE, 0x00, 0x4E, 0x4F, 'O', 'r', 'W', 'k', 'C', 'b', 'H', 'n'};
#else
        return {0xF2, 0xAE, 0xE7, 0x0D, 0x00, 0xDE, 0x4F, 0x4E, 'O', 'r', 'W', 'k', 'C', 'b', 'H', 'n'};
#endif
    }

    // A new instance's component (one reference, the caller's), or null.
    static IComponent* CreateComponent(IPluginFactory* factory) {
        // Always uses class index 0. The result of `createInstance` is not checked: if no object
        // was made, `obj` stays null and null is returned.
        PClassInfo info;
        if (factory->getClassInfo(0, &info) != kResultOk) return nullptr;
        void* obj = nullptr;
        factory->createInstance(info.cid, IComponent::iid, &obj);
        return static_cast<IComponent*>(obj);
    }

    static inline void* handle = nullptr;
    static inline GetFactoryProc getFactory = nullptr;
};

// The expected set is exact, so any extra exported symbol fails the test, as would a missing one.
TEST_F(Vst3Module, ExportsExactlyTheThreeEntryPoints) {
    const std::set<std::string> expected = {"GetPluginFactory", kModuleEntryName, kModuleExitName};
    EXPECT_EQ(ExportedSymbols(Vst3ModulePath()), expected);
    // The other platform's entry function must not be resolvable through the loaded handle.
    EXPECT_EQ(ModuleSymbol(handle, kOtherPlatformsEntryName), nullptr);
}

TEST_F(Vst3Module, FactoryAndClassInformationInBothForms) {
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);

    PFactoryInfo factoryInfo;
    ASSERT_EQ(factory->getFactoryInfo(&factoryInfo), kResultOk);
    EXPECT_STREQ(factoryInfo.vendor, "Orchid Works");
    EXPECT_EQ(factoryInfo.flags, 0x10);
    EXPECT_GT(std::strlen(factoryInfo.url), 0u);
    EXPECT_GT(std::strlen(factoryInfo.email), 0u);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(std::vector<std::uint8_t>(info.cid, info.cid + 16), ExpectedClassId());
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Cobalt Heron");
    // Indexes on both sides of the single class are refused.
    EXPECT_NE(factory->getClassInfo(1, &info), kResultOk);
    EXPECT_NE(factory->getClassInfo(-1, &info), kResultOk);

    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid, &obj), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(obj);
    PClassInfo2 info2;
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::vector<std::uint8_t>(info2.cid, info2.cid + 16), ExpectedClassId());
    EXPECT_EQ(info2.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.name, "Cobalt Heron");
    EXPECT_EQ(info2.classFlags, 2u);
    EXPECT_STREQ(info2.subCategories, "Fx|Delay");
    EXPECT_STREQ(info2.vendor, "");
    EXPECT_STREQ(info2.version, "1.0.0");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.8.0");
    // Releases the reference that `queryInterface` added. The final `factory->release()` can only
    // reach 0 if every such reference has been given back.
    factory2->release();

    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid, &obj), kResultOk);
    auto* factory3 = static_cast<IPluginFactory3*>(obj);
    PClassInfoW infoW;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::vector<std::uint8_t>(infoW.cid, infoW.cid + 16), ExpectedClassId());
    EXPECT_EQ(infoW.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(infoW.category, "Audio Module Class");
    EXPECT_EQ(Utf16(infoW.name), u"Cobalt Heron");
    EXPECT_EQ(infoW.classFlags, 2u);
    EXPECT_STREQ(infoW.subCategories, "Fx|Delay");
    EXPECT_EQ(Utf16(infoW.vendor), u"");
    EXPECT_EQ(Utf16(infoW.version), u"1.0.0");
    EXPECT_EQ(Utf16(infoW.sdkVersion), u"VST 3.8.0");
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
    factory3->release();

    EXPECT_EQ(factory->release(), 0u);
}

TEST_F(Vst3Module, FactoryIsSharedWhileHeldAndMadeAnewAfterItsLastRelease) {
    IPluginFactory* first = getFactory();
    IPluginFactory* second = getFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Two references now: one more and one less tell the count.
    EXPECT_EQ(first->addRef(), 3u);
    EXPECT_EQ(first->release(), 2u);
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);  // the factory is gone

    // A stale pointer here would be a use after free (caught by the sanitizer build).
    IPluginFactory* again = getFactory();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->countClasses(), 1);
    EXPECT_EQ(again->release(), 0u);
}

TEST_F(Vst3Module, EntryAndExitAreCountedAndExtraExitsIgnored) {
    // Other users in this process hold entries of their own: give them all back first.
    int held = 0;
    while (moduleExit()) ++held;
    ASSERT_GE(held, 1);  // the suite's own entry at least
    // Exits beyond zero must be refused and must not drive the count negative.
    EXPECT_FALSE(moduleExit());
    EXPECT_FALSE(moduleExit());
    // Had the extra exits counted, the count would now be below 0 and these would not balance.
    EXPECT_TRUE(moduleEntry());
    EXPECT_TRUE(moduleEntry());
    EXPECT_TRUE(moduleExit());
    EXPECT_TRUE(moduleExit());
    EXPECT_FALSE(moduleExit());
    // Restores every drained entry, so TearDownTestSuite's exit and any other users stay balanced.
    for (int i = 0; i < held; ++i) EXPECT_TRUE(moduleEntry());
}

TEST_F(Vst3Module, CreatesItsOneClassAndNothingElse) {
    IPluginFactory* factory = getFactory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);

    TUID wrong;
    std::memcpy(wrong, info.cid, sizeof(TUID));
    // Flips the lowest bit of the last byte, giving a class ID that differs from the real one by a
    // single bit.
    wrong[15] ^= 1;
    // Set to non-null beforehand so the test can see that a failed `createInstance` writes null.
    void* obj = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(wrong, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    // The right class asked for an interface it does not have.
    obj = reinterpret_cast<void*>(0x1);
    // The real class asked for the factory interface must fail and also null the out pointer.
    EXPECT_NE(factory->createInstance(info.cid, IPluginFactory::iid, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);

    // Creates the instance once through each of its three interfaces in turn.
    for (const TUID* iid :
         {&IComponent::iid.toTUID(), &IAudioProcessor::iid.toTUID(), &IEditController::iid.toTUID()}) {
        obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, *iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        auto* unknown = static_cast<FUnknown*>(obj);
        // One object: every interface of it answers for the others.
        void* component = nullptr;
        void* processor = nullptr;
        void* controller = nullptr;
        ASSERT_EQ(unknown->queryInterface(IComponent::iid, &component), kResultOk);
        ASSERT_EQ(unknown->queryInterface(IAudioProcessor::iid, &processor), kResultOk);
        ASSERT_EQ(unknown->queryInterface(IEditController::iid, &controller), kResultOk);
        // The count starts at 1 from `createInstance`, and the three queries raise it to 4.
        // Releasing the component and processor pointers leaves 2, the controller's release leaves
        // 1, and `unknown`'s release leaves 0.
        static_cast<IComponent*>(component)->release();
        static_cast<IAudioProcessor*>(processor)->release();
        EXPECT_EQ(static_cast<IEditController*>(controller)->release(), 1u);
        EXPECT_EQ(unknown->release(), 0u);
    }
    factory->release();
}

TEST_F(Vst3Module, InitializeAndTerminateTwiceInARowAreHarmless) {
    IPluginFactory* factory = getFactory();
    IComponent* component = CreateComponent(factory);
    ASSERT_NE(component, nullptr);
    // A second initialize and a second terminate must each still report success.
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    // And the instance still works afterwards.
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    // A call that needs the instance's set-up, made after it was initialized again.
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->release(), 0u);
    factory->release();
}

TEST_F(Vst3Module, BusesTakeMonoOrStereoInAndGiveStereoOut) {
    IPluginFactory* factory = getFactory();
    IComponent* component = CreateComponent(factory);
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(component->queryInterface(IAudioProcessor::iid, &obj), kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);

    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);

    struct Case {
        SpeakerArrangement in, out;
        tresult result;
        int inChannels;  // the input bus's channels afterwards
    };
    // All rows run on one instance, so a refused row's expected input channel count is whatever
    // the last accepted row left. The 3.0 row keeps the stereo input set by the row before it, and
    // the output stays at 2 channels throughout.
    const Case cases[] = {
        {SpeakerArr::kMono, SpeakerArr::kStereo, kResultTrue, 1},
        {SpeakerArr::kStereo, SpeakerArr::kStereo, kResultTrue, 2},
        {SpeakerArr::k30Cine, SpeakerArr::kStereo, kResultFalse, 2},
        {SpeakerArr::kStereo, SpeakerArr::kMono, kResultFalse, 2},
    };
    for (const Case& c : cases) {
        // Adds the arrangement value to any failure message, so a failing row can be identified.
        SCOPED_TRACE(c.in);
        SpeakerArrangement in = c.in, out = c.out;
        // One input arrangement and one output arrangement, matching the single audio bus counted
        // in each direction above.
        EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), c.result);
        BusInfo bus;
        ASSERT_EQ(component->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, c.inChannels);
        ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, 2);
    }
    // Both 32-bit and 64-bit samples must be accepted.
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);

    // Gives back the reference added by `queryInterface` before terminating. This leaves the
    // caller's reference from `CreateComponent` as the last one, which the release below expects
    // to drop to 0.
    processor->release();
    component->terminate();
    EXPECT_EQ(component->release(), 0u);
    factory->release();
}

}  // namespace
