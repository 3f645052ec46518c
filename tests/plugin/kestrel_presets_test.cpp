/*
 * Tests how Kestrel handles presets with its user-data variable pointed at a temporary folder, so
 * each test starts with no user presets. Factory presets take indices 0 to 14 and user preset
 * files follow from 15 in name order. A load replaces only the preset parameters; global
 * parameters, the A/B slots and the requested page stay. The tests also cover the tolerance of the
 * modified flag, save, rename and delete on disk, and the layout of a preset file. Members are
 * built before SetUp runs, so the plug-in's store already sees the temporary folder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kestrel_fixture.h"
#include "plugin/factory_presets.h"
#include "plugin/preset_header.h"
#include "plugin/state_chunk.h"
#include "plugin/user_preset_store.h"
#include "platform/user_folders.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A Kestrel over a preset folder of its own.
class KestrelPresets : public KestrelTest {
protected:
    // Applies one change in the parameter's own unit, as the host would, e.g. 1234 Hz for the
    // filter.
    void Edit(int index, double value) {
        const ParamChange change[] = {{index, value}};
        plug->ApplyParamChanges(change);
    }

    // The folder the tests expect the store to use under the redirected user-data root; tests read
    // and create preset files here directly.
    fs::path Folder() const { return tmp.Path() / "Orchid Works" / "Cobalt Heron" / "Presets"; }

    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
    std::vector<std::uint8_t> FileBytes(const std::string& fileName) const {
        std::ifstream in(Folder() / fileName, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // The globals a preset never moves, set away from their defaults.
    void SetGlobals() {
        Edit(kSync, 0);
        Edit(kTrails, 0);
        Edit(kMidiMode, 2);
        Edit(kMidiRoot, 40);
        Edit(kPerfX, 0.2);
    }
    void ExpectGlobalsKept() {
        EXPECT_EQ(Value(kSync), 0);
        EXPECT_EQ(Value(kTrails), 0);
        EXPECT_EQ(Value(kMidiMode), 2);
        EXPECT_EQ(Value(kMidiRoot), 40);
        EXPECT_EQ(Value(kPerfX), 0.2);
        // The parameters from kTap to kStoreB inclusive must all read 0 after a load.
        for (int i = kTap; i <= kStoreB; ++i) EXPECT_EQ(Value(i), 0.0) << i;
    }

    // tmp is declared first, so it exists before dataHome takes its path; members are destroyed in
    // reverse order, so the variable is restored before the folder goes.
    heron::test::TempFolder tmp;
    heron::test::ScopedEnv dataHome{heron::platform::kUserDataVariable, tmp.Path().string()};
};

}  // namespace

TEST_F(KestrelPresets, BuiltInPresetsFillTheKitSlots) {
    // 15 factory presets; indices outside 0..14 with no user files have empty names.
    ASSERT_EQ(plug->NPresets(), 15);
    for (int g = 0; g < 15; ++g) EXPECT_STREQ(plug->GetPresetName(g), FactoryPresetName(g)) << g;
    EXPECT_EQ(plug->CurrentPresetIndex(), 0);
    EXPECT_FALSE(plug->IsPresetModified());
    EXPECT_EQ(plug->PresetNameAt(0), "Init");
    EXPECT_EQ(plug->PresetNameAt(14), "Seasick Tape");
    EXPECT_EQ(plug->PresetNameAt(15), "");
    EXPECT_EQ(plug->PresetNameAt(-1), "");
}

TEST_F(KestrelPresets, LoadingKeepsGlobalsSlotsAndPage) {
    SetGlobals();
    plug->StoreToSlot(1);
    plug->SetRequestedPage(PageTone);
    Edit(kLpf, 1234);

    // Init puts every non-global parameter back to its default, undoing the 1234 Hz filter edit.
    plug->LoadPreset(0);
    EXPECT_EQ(plug->CurrentPresetIndex(), 0);
    for (int i = 0; i < kNumParams; ++i) {
        if (!IsGlobalParam(i)) {
            EXPECT_EQ(Value(i), GetParamDef(i).defaultValue) << i;
        }
    }
    ExpectGlobalsKept();
    EXPECT_TRUE(plug->IsSlotFilled(1));
    EXPECT_EQ(plug->RequestedPage(), PageTone);

    plug->LoadPreset(8);
    EXPECT_EQ(plug->CurrentPresetIndex(), 8);
    EXPECT_EQ(Value(kLpf), 12000);
    ExpectGlobalsKept();

    // Neither -1 nor 15 (no user file exists) names a preset, so both loads are ignored and preset
    // 8 stays current.
    plug->LoadPreset(-1);
    plug->LoadPreset(15);  // no user presets
    EXPECT_EQ(plug->CurrentPresetIndex(), 8);
}

TEST_F(KestrelPresets, ModifiedFollowsEditsOfPresetParametersOnly) {
    plug->LoadPreset(13);
    EXPECT_FALSE(plug->IsPresetModified());
    // A difference of 5e-7 is within the comparison tolerance; the 0.01 difference below is not.
    Edit(kMix, 0.4 + 5e-7);
    EXPECT_FALSE(plug->IsPresetModified());
    // Global parameters never mark the preset modified.
    Edit(kSync, 0);
    Edit(kMidiRoot, 70);
    EXPECT_FALSE(plug->IsPresetModified());
    Edit(kMix, 0.41);
    EXPECT_TRUE(plug->IsPresetModified());
    plug->LoadPreset(13);
    EXPECT_FALSE(plug->IsPresetModified());
}

// A host that keeps parameters as 32-bit floats (Ardour does) sends the editor's edits back rounded to
// float: the sound is the one chosen, so it is neither marked modified nor taken for another A/B slot.
TEST_F(KestrelPresets, FloatEchoesOfAHostChangeNoPresetOrSlotMatch) {
    // A named way of turning a normalised value into the float a host would send back.
    struct Echo {
        const char* what;
        float (*round)(double);
    };
    const Echo echoes[] = {
        {"nearest float", [](double n) { return static_cast<float>(n); }},
        {"one float above", [](double n) { return std::nextafter(static_cast<float>(n), 2.f); }},
        {"one float below", [](double n) { return std::nextafter(static_cast<float>(n), -1.f); }},
    };
    for (int g = 0; g < Kestrel::kNumPresets; ++g) {
        for (const Echo& echo : echoes) {
            SCOPED_TRACE(std::string(FactoryPresetName(g)) + ", " + echo.what);
            host.ClearEdits();
            plug->LoadPreset(g);
            // Slot 0 captures the freshly loaded sound, so the echoes must leave it matching too.
            plug->StoreToSlot(0);
            // Every edit the host saw comes back from it as its float copy.
            int echoed = 0;
            for (const auto& e : host.Edits()) {
                if (e.kind != kit::HeadlessHost::Edit::kPerform) continue;
                plug->SetParameterFromHost(e.paramIdx, echo.round(e.normalized), 0);
                ++echoed;
            }
            // A load reports one perform edit per parameter, so every parameter passed through the
            // rounding.
            ASSERT_EQ(echoed, kNumParams);
            EXPECT_FALSE(plug->IsPresetModified());
            EXPECT_TRUE(plug->SlotMatchesCurrent(0));
        }
    }
    // The report's own numbers: Filter 4500 Hz back as 4499.99956 Hz, Free time 500 ms as 500.000036 ms.
    plug->LoadPreset(0);
    plug->StoreToSlot(1);
    // Plain-unit values a float round trip produces; both must still count as the stored 4500 Hz
    // and 500 ms.
    Edit(kLpf, 4499.99956);
    Edit(kTimeMs, 500.000036);
    EXPECT_FALSE(plug->IsPresetModified());
    EXPECT_TRUE(plug->SlotMatchesCurrent(1));
}

// The finest edit a user can make is one step of a value (0.1 ms, 1 Hz, one list entry...), and it is
// finest in normalised units at the top of a range, where the exponential and cubic curves are flattest.
TEST_F(KestrelPresets, TheSmallestEditStillCountsAsModified) {
    // Every preset parameter goes to its maximum, where one step is smallest in normalised units.
    for (int i = 0; i < kNumParams; ++i)
        if (!IsGlobalParam(i)) Edit(i, plug->GetParam(i)->GetMax());
    // An empty string means success; failures return a message for the user.
    ASSERT_EQ(plug->SavePresetAs("Top"), "");
    plug->StoreToSlot(0);
    ASSERT_FALSE(plug->IsPresetModified());
    ASSERT_TRUE(plug->SlotMatchesCurrent(0));
    for (int i = 0; i < kNumParams; ++i) {
        if (IsGlobalParam(i)) continue;
        const kit::IParam& param = *plug->GetParam(i);
        SCOPED_TRACE(param.GetName());
        const double top = param.GetMax();
        // Non-double parameters (integers, lists, switches) move by whole steps of 1.
        const double step = param.Type() == kit::IParam::kTypeDouble ? param.GetStep() : 1.0;
        ASSERT_GT(step, 0);
        Edit(i, top - step);
        ASSERT_NE(Value(i), top);
        EXPECT_TRUE(plug->IsPresetModified());
        // Slots compare only parameters marked inSnapshot, so an edit elsewhere leaves slot 0
        // matching.
        EXPECT_EQ(plug->SlotMatchesCurrent(0), !GetParamDef(i).inSnapshot);
        Edit(i, top);
        EXPECT_FALSE(plug->IsPresetModified());
        EXPECT_TRUE(plug->SlotMatchesCurrent(0));
    }
}

TEST_F(KestrelPresets, KitPresetRestoreIsAPresetNotAState) {
    SetGlobals();
    plug->StoreToSlot(0);
    plug->SetRequestedPage(PagePerform);
    ASSERT_TRUE(plug->RestorePreset(5));
    EXPECT_EQ(plug->CurrentPresetIndex(), 5);
    EXPECT_FALSE(plug->IsPresetModified());
    ExpectGlobalsKept();
    EXPECT_TRUE(plug->IsSlotFilled(0));
    EXPECT_EQ(plug->RequestedPage(), PagePerform);
    double values[kNumParams];
    // Fills a full parameter array with preset 5's values; one of them is checked against the live
    // value.
    Kestrel::BuildFactoryPresetValues(5, values);
    EXPECT_EQ(Value(kLenInt2), values[kLenInt2]);
}

TEST_F(KestrelPresets, OnlyUserPresetsCanBeSavedRenamedOrDeleted) {
    plug->LoadPreset(3);
    // Factory presets cannot be overwritten, renamed or deleted; each refusal comes back as a
    // message.
    EXPECT_EQ(plug->SaveCurrentPreset(), "Save As to name a new preset.");
    EXPECT_EQ(plug->RenameCurrentPreset("Echo"), "Only your own presets can be renamed.");
    EXPECT_EQ(plug->DeleteCurrentPreset(), "Only your own presets can be deleted.");
    // No refused operation wrote anything to disk.
    EXPECT_TRUE(!fs::exists(Folder()) || fs::is_empty(Folder()));
}

TEST_F(KestrelPresets, SaveAsSaveRenameDeleteFollowTheWrittenFile) {
    Edit(kMix, 0.7);
    // Leading and trailing spaces are trimmed, so the file is "Echo.chpreset" and it becomes index
    // 15, the first after the factory presets.
    ASSERT_EQ(plug->SavePresetAs(" Echo "), "");
    ASSERT_EQ(plug->UserPresetNames(), (std::vector<std::string>{"Echo.chpreset"}));
    // The current preset names the file actually written, so it is found in the listing...
    EXPECT_EQ(plug->CurrentPresetIndex(), 15);
    EXPECT_TRUE(plug->IsUserPreset());
    EXPECT_FALSE(plug->IsPresetModified());
    EXPECT_EQ(plug->PresetNameAt(15), "Echo");

    // ...a later save overwrites that file rather than making " Echo .chpreset"...
    Edit(kMix, 0.2);
    EXPECT_TRUE(plug->IsPresetModified());
    ASSERT_EQ(plug->SaveCurrentPreset(), "");
    EXPECT_FALSE(plug->IsPresetModified());
    // Reading the folder directly confirms the save overwrote the same file.
    EXPECT_EQ(ListUserPresets("C"), (std::vector<std::string>{"Echo.chpreset"}));

    // ...and the saved file holds the new value: loading it after an edit brings it back.
    Edit(kMix, 0.9);
    plug->LoadPreset(15);
    EXPECT_EQ(Value(kMix), 0.2);

    EXPECT_EQ(plug->SavePresetAs("Echo"), "That name exists. Choose another name.");
    EXPECT_EQ(plug->SavePresetAs("a/b"), std::string(kPresetNameMessage));
    ASSERT_EQ(plug->SavePresetAs("Delay"), "");
    // User presets are listed by name, so "Delay" takes 15 and pushes "Echo" to 16.
    EXPECT_EQ(plug->CurrentPresetIndex(), 15);  // "Delay" sorts before "Echo"
    EXPECT_EQ(plug->RenameCurrentPreset("Echo"), "That name exists. Choose another name.");

    // Renaming trims the leading spaces; "Take 2" sorts after "Echo", so the current index moves
    // to 16.
    ASSERT_EQ(plug->RenameCurrentPreset("  Take 2"), "");
    EXPECT_EQ(plug->UserPresetNames(), (std::vector<std::string>{"Echo.chpreset", "Take 2.chpreset"}));
    EXPECT_EQ(plug->CurrentPresetIndex(), 16);
    ASSERT_EQ(plug->SaveCurrentPreset(), "");
    EXPECT_EQ(ListUserPresets("C"), (std::vector<std::string>{"Echo.chpreset", "Take 2.chpreset"}));

    ASSERT_EQ(plug->DeleteCurrentPreset(), "");
    EXPECT_EQ(plug->UserPresetNames(), (std::vector<std::string>{"Echo.chpreset"}));
    // After a delete no preset is current: index -1 and the name "Custom", while the parameter
    // values stay.
    EXPECT_EQ(plug->CurrentPresetIndex(), -1);
    EXPECT_FALSE(plug->IsPresetModified());
    EXPECT_EQ(plug->CopyCurrentPreset().name, "Custom");
    EXPECT_EQ(Value(kMix), 0.2);  // the sound stays
}

// A directory at the current preset's file path makes rename, save and delete each fail with its
// own message and leaves the directory's contents alone.
TEST_F(KestrelPresets, AFolderInPlaceOfTheCurrentPresetIsNeitherRenamedSavedNorDeleted) {
    ASSERT_EQ(plug->SavePresetAs("Echo"), "");
    fs::remove(Folder() / "Echo.chpreset");
    fs::create_directory(Folder() / "Echo.chpreset");
    std::ofstream(Folder() / "Echo.chpreset" / "inside") << "keep";
    Edit(kMix, 0.9);

    EXPECT_EQ(plug->RenameCurrentPreset("Delay"), kCouldNotRenameMessage);
    EXPECT_EQ(plug->SaveCurrentPreset(), kCouldNotSaveMessage);
    EXPECT_EQ(plug->DeleteCurrentPreset(), kCouldNotDeleteMessage);

    std::ifstream in(Folder() / "Echo.chpreset" / "inside");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(Folder())) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"Echo.chpreset"});
    const PresetRecord current = plug->CopyCurrentPreset();
    EXPECT_EQ(current.kind, PresetUser);
    EXPECT_EQ(current.name, "Echo");
    EXPECT_EQ(current.fileName, "Echo.chpreset");
    // The failed save did not clear the modified flag.
    EXPECT_TRUE(plug->IsPresetModified());  // the failed save took nothing as saved
}

TEST_F(KestrelPresets, PresetFileIsAStateChunkWithAPresetHeader) {
    plug->SetRequestedPage(PageAdvanced);
    ASSERT_EQ(plug->SavePresetAs("Echo"), "");
    const std::vector<std::uint8_t> bytes = FileBytes("Echo.chpreset");
    auto container = std::make_unique<DelayEngine>();
    // lanes starts non-empty, so finding it empty afterwards shows the reader cleared it.
    std::vector<std::uint8_t> header, lanes = {1};
    ASSERT_TRUE(ReadStateChunk(*container, bytes.data(), bytes.size(), &header, &lanes));
    EXPECT_TRUE(lanes.empty());  // no lanes field in a preset file
    // A preset file is the fixed part of a state chunk followed by the preset header, with nothing
    // else.
    EXPECT_EQ(bytes.size(), kStateChunkFixedBytes + header.size());
    PresetRecord record;
    bool presetFile = false;
    int page = 0;
    ASSERT_TRUE(ReadPresetHeader(header, presetFile, record, page));
    EXPECT_TRUE(presetFile);
    // The header's first byte holds the requested page saved with the preset.
    EXPECT_EQ(header[0], PageAdvanced);
    EXPECT_EQ(record.kind, PresetUser);
    EXPECT_EQ(record.fileName, "Echo.chpreset");
}

TEST_F(KestrelPresets, UserFileBringsOnlyItsValues) {
    // A file with slots and a loop field of its own, as another program might have written it.
    auto container = std::make_unique<DelayEngine>();
    // Builds a state chunk by hand that carries a filled slot A, a global value and a loop field,
    // none of which a load should take.
    for (int i = 0; i < kNumParams; ++i) container->SetParam(i, GetParamDef(i).defaultValue);
    container->SetParam(kMix, 0.15);
    container->SetParam(kSync, 0);
    container->recallA.filled = true;
    const std::vector<std::uint8_t> loop = {'O', 'W', 'M', 'L'};
    std::vector<std::uint8_t> bytes;
    WriteStateChunk(*container, {3}, bytes, &loop);
    fs::create_directories(Folder());
    std::ofstream(Folder() / "Foreign.chpreset", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Starts like a chunk but is truncated; by name order it sits at 15 and "Foreign" at 16.
    std::ofstream(Folder() / "Broken.chpreset", std::ios::binary) << "KSTR but nothing else";
    plug->RefreshUserPresetList();
    ASSERT_EQ(plug->UserPresetNames(), (std::vector<std::string>{"Broken.chpreset", "Foreign.chpreset"}));

    Edit(kSync, 1);
    plug->SetRequestedPage(PageOut);
    EXPECT_TRUE(plug->LoadPreset(16));
    EXPECT_EQ(Value(kMix), 0.15);
    // The file's sync value is not applied because sync is global; slot A and the page are left as
    // they were too.
    EXPECT_EQ(Value(kSync), 1);
    EXPECT_FALSE(plug->IsSlotFilled(0));
    EXPECT_EQ(plug->RequestedPage(), PageOut);
    EXPECT_EQ(plug->CurrentPresetIndex(), 16);
    EXPECT_EQ(plug->CopyCurrentPreset().name, "Foreign");

    // A load of a malformed file returns false and changes neither the current index nor any
    // value.
    EXPECT_FALSE(plug->LoadPreset(15));  // malformed: nothing happens
    EXPECT_EQ(plug->CurrentPresetIndex(), 16);
    EXPECT_EQ(Value(kMix), 0.15);

    // Once the current preset's file is gone, a refresh leaves no current preset.
    fs::remove(Folder() / "Foreign.chpreset");
    plug->RefreshUserPresetList();
    EXPECT_EQ(plug->CurrentPresetIndex(), -1);
}
