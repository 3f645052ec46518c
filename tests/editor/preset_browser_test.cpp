#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "control_fixture.h"
#include "editor/controls/value_texts.h"
#include "kit/graphics/text_fit.h"
#include "plugin/preset_header.h"
#include "plugin/state_chunk.h"

namespace fs = std::filesystem;

namespace {

using Palette::ColorCoral;
using Palette::ColorInk;
using Palette::ColorInkMuted;

// The header's preset browser: "preset prev", "preset" and "preset next" of the default layout.
class PresetBrowser : public ControlTest {
protected:
    static constexpr float kMenuX = 700, kMenuY = 50;
    kit::IControl* dropdown = nullptr;

    void SetUp() override {
        ControlTest::SetUp();
        Place(Record("preset prev", KindPresetPrev, PageAlways, {571, 27, 58, 52}));
        dropdown = Place(Record("preset", KindPresetMenu, PageAlways, {629, 27, 279, 52}, -1, 0, 20));
        Place(Record("preset next", KindPresetNext, PageAlways, {908, 27, 60, 52}));
    }

    fs::path Folder() const { return tmp.Path() / "Orchid Works" / "Cobalt Heron" / "Presets"; }
    bool FileExists(const std::string& name) const { return fs::exists(Folder() / (name + ".chpreset")); }
    std::vector<std::uint8_t> FileBytes(const std::string& name) const {
        std::ifstream in(Folder() / (name + ".chpreset"), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    // Three user presets, "Alpha", "Beta" and "Gamma"; "Gamma" is current.
    void ThreeUserPresets() {
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            Set(kMix, 0.1 + 0.2 * (name[0] - 'A') / 6);
            ASSERT_EQ(plug->SavePresetAs(name), "");
        }
        ASSERT_EQ(plug->CurrentPresetIndex(), 17);
    }

    void Prev() { Click(600, 50); }
    void Next() { Click(938, 50); }
    void OpenMenu() {
        Click(kMenuX, kMenuY);
        ASSERT_TRUE(ui->IsPopupMenuOpen());
    }
    std::vector<std::string> MenuTexts() { return Texts(DrawFrame()); }
    // The text in the drop-down (drawn first, before an open menu), its lines joined by a blank.
    std::string Shown() {
        std::string shown;
        for (const auto& r : DrawFrame()) {
            if (r.op != "DrawText") continue;
            if (r.args[1] < 27 || r.args[3] > 79) break;  // past the drop-down: an open menu
            shown += (shown.empty() ? "" : " ") + r.text;
        }
        return shown;
    }
    kit::IColor ShownColour() {
        for (const auto& r : DrawFrame())
            if (r.op == "DrawText") return r.textStyle.mFGColor;
        return kit::COLOR_TRANSPARENT;
    }
    // Frames until the drop-down shows `text` no more.
    int FramesShowing(const std::string& text) {
        int n = 0;
        while (Shown() == text && n < 1000) ++n;
        return n;
    }
};

}  // namespace

TEST_F(PresetBrowser, TheMenuWithoutUserPresetsOffersOnlySaveAs) {
    OpenMenu();
    std::vector<std::string> expected = {"Init"};  // the drop-down itself
    expected.push_back("Factory");
    for (int i = 0; i < 15; ++i) expected.push_back(plug->PresetNameAt(i));
    expected.push_back("Save As\u2026");
    const auto frame = DrawFrame();
    EXPECT_EQ(Texts(frame), expected);
    EXPECT_EQ(TickedItems(frame), std::vector<std::string>{"Init"});
}

TEST_F(PresetBrowser, TheMenuWithUserPresetsEndsWithTheirActions) {
    ThreeUserPresets();
    OpenMenu();
    const auto frame = DrawFrame();
    const auto texts = Texts(frame);
    EXPECT_EQ(TickedItems(frame), std::vector<std::string>{"Gamma"});
    const std::vector<std::string> tail = {"Your presets", "Alpha",         "Beta",         "Gamma",
                                           "Save",         "Save As\u2026", "Rename\u2026", "Delete\u2026"};
    ASSERT_GE(texts.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - tail.size(), texts.end()), tail);
    // Item 20 is "Gamma": choosing it again reloads it.
    ChooseMenuItem(20);
    EXPECT_EQ(plug->CurrentPresetIndex(), 17);
}

TEST_F(PresetBrowser, AnEditMarksTheNameUntilThePresetIsLoadedAgain) {
    OpenMenu();
    ChooseMenuItem(4);  // "Call & Response"
    EXPECT_EQ(Shown(), "Call & Response");
    Set(kRegen, 0.77);
    EXPECT_EQ(Shown(), "Call & Response *");
    OpenMenu();
    ChooseMenuItem(4);
    EXPECT_EQ(Shown(), "Call & Response");
}

TEST_F(PresetBrowser, SaveWritesTheFileAndSaysSoForNinetyFrames) {
    ThreeUserPresets();
    Set(kRegen, 0.66);
    const auto before = FileBytes("Gamma");
    OpenMenu();
    ChooseMenuItem(22);  // "Save"
    EXPECT_NE(FileBytes("Gamma"), before);
    EXPECT_FALSE(plug->IsPresetModified());
    EXPECT_EQ(ShownColour(), ColorInk);
    EXPECT_EQ(FramesShowing("Saved") + 1, 90);  // ShownColour drew the first
    EXPECT_EQ(Shown(), "Gamma");
}

TEST_F(PresetBrowser, SaveAsNamesANewPresetAndRefusesATakenName) {
    OpenMenu();
    ChooseMenuItem(17);  // "Save As…"
    ASSERT_TRUE(ui->IsTextEntryOpen());
    EXPECT_EQ(ui->GetTextEntryText(), "");
    Type("Echo Chamber");
    EXPECT_TRUE(FileExists("Echo Chamber"));
    EXPECT_EQ(Shown(), "Saved");
    EXPECT_EQ(plug->CopyCurrentPreset().name, "Echo Chamber");

    OpenMenu();
    ChooseMenuItem(21);  // "Save As…" below the user preset's "Save"
    Type("Echo Chamber");
    EXPECT_EQ(ShownColour(), ColorCoral);
    EXPECT_EQ(FramesShowing("That name exists. Choose another name.") + 1, 240);
    EXPECT_EQ(Shown(), "Echo Chamber");
}

TEST_F(PresetBrowser, RenameStartsFromTheNameAndMovesTheFile) {
    ThreeUserPresets();
    OpenMenu();
    ChooseMenuItem(24);  // "Rename…"
    ASSERT_TRUE(ui->IsTextEntryOpen());
    EXPECT_EQ(ui->GetTextEntryText(), "Gamma");
    ui->OnKeyDown(kit::EVirtualKey::End);
    Type(" Ray");
    EXPECT_FALSE(FileExists("Gamma"));
    EXPECT_TRUE(FileExists("Gamma Ray"));
    EXPECT_EQ(Shown(), "Renamed");
}

TEST_F(PresetBrowser, DeleteAsksFirstAndCancelKeepsTheFile) {
    ThreeUserPresets();
    OpenMenu();
    ChooseMenuItem(25);  // "Delete…"
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    const auto texts = MenuTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Delete \u201CGamma\u201D"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cancel"), texts.end());
    ChooseMenuItem(1);
    EXPECT_TRUE(FileExists("Gamma"));

    OpenMenu();
    ChooseMenuItem(25);
    ChooseMenuItem(0);
    EXPECT_FALSE(FileExists("Gamma"));
    EXPECT_EQ(Shown(), "Deleted");
    EXPECT_EQ(plug->CopyCurrentPreset().name, "Custom");
}

TEST_F(PresetBrowser, DeleteRefusesWhenThePresetChangedBeforeTheConfirmation) {
    ThreeUserPresets();
    OpenMenu();
    ChooseMenuItem(25);
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    plug->LoadPreset(15);  // another instance's hand, a host recall: "Alpha" is current now
    ChooseMenuItem(0);
    EXPECT_TRUE(FileExists("Alpha"));
    EXPECT_TRUE(FileExists("Gamma"));
    EXPECT_EQ(ShownColour(), ColorCoral);
    EXPECT_EQ(Shown(), "The preset changed meanwhile. Nothing was done.");
}

TEST_F(PresetBrowser, RenameRefusesWhenThePresetChangedWhileTyping) {
    ThreeUserPresets();
    OpenMenu();
    ChooseMenuItem(24);
    ASSERT_TRUE(ui->IsTextEntryOpen());
    plug->LoadPreset(16);  // "Beta"
    ui->OnKeyDown(kit::EVirtualKey::End);
    Type("2");
    EXPECT_TRUE(FileExists("Beta"));
    EXPECT_TRUE(FileExists("Gamma"));
    EXPECT_FALSE(FileExists("Gamma2"));
    EXPECT_FALSE(FileExists("Beta2"));
    EXPECT_EQ(ShownColour(), ColorCoral);
}

TEST_F(PresetBrowser, HidingTheDropDownClosesItsEntryAndForgetsTheRename) {
    ThreeUserPresets();
    OpenMenu();
    ChooseMenuItem(24);  // "Rename…"
    ASSERT_TRUE(ui->IsTextEntryOpen());
    dropdown->Hide(true);  // a page switch or a restored state
    EXPECT_FALSE(ui->IsTextEntryOpen());
    dropdown->Hide(false);
    // A completion that arrives anyway afterwards renames nothing.
    dropdown->OnTextEntryCompletion("Other", kit::kNoValIdx);
    EXPECT_TRUE(FileExists("Gamma"));
    EXPECT_FALSE(FileExists("Other"));
}

TEST_F(PresetBrowser, MenuItemsLoadTheFileTheyShowedEvenWhenTheListMoved) {
    ThreeUserPresets();
    OpenMenu();
    // Another instance saves "Aardvark", which sorts first: every position below moves by one.
    {
        Kestrel other(host.Info());
        ASSERT_EQ(other.SavePresetAs("Aardvark"), "");
    }
    ChooseMenuItem(19);  // "Beta" as the menu showed it
    EXPECT_EQ(plug->CopyCurrentPreset().name, "Beta");

    OpenMenu();
    fs::remove(Folder() / "Alpha.chpreset");  // gone before it was chosen
    const std::string before = plug->CopyCurrentPreset().name;
    ChooseMenuItem(19);  // "Alpha" in this menu
    EXPECT_EQ(plug->CopyCurrentPreset().name, before);
    EXPECT_EQ(Shown(), "Preset is unavailable.");
}

TEST_F(PresetBrowser, ArrowsWrapAroundTheWholeList) {
    ThreeUserPresets();
    Next();
    EXPECT_EQ(plug->CurrentPresetIndex(), 0);
    Prev();
    EXPECT_EQ(plug->CurrentPresetIndex(), 17);
    Prev();
    EXPECT_EQ(plug->CurrentPresetIndex(), 16);
    // From a custom sound: next gives "Init", previous the last preset.
    ASSERT_EQ(plug->DeleteCurrentPreset(), "");
    ASSERT_EQ(plug->CurrentPresetIndex(), -1);
    Next();
    EXPECT_EQ(plug->CurrentPresetIndex(), 0);
    ASSERT_EQ(plug->SavePresetAs("Delta"), "");
    ASSERT_EQ(plug->DeleteCurrentPreset(), "");
    Prev();
    EXPECT_EQ(plug->CurrentPresetIndex(), 16);  // "Gamma", the last of "Alpha" and "Gamma"
}

// A preset that fails to load changes nothing, so an arrow that stopped at it would try the same file
// at every press. The arrows step over such entries to the next one that loads and name what they
// could not load; the built-in presets always load, so even a list of nothing but bad files ends.
TEST_F(PresetBrowser, ArrowsStepPastPresetsThatFailToLoad) {
    struct Step {
        bool next;
        int lands;           // the global index loaded
        std::string status;  // shown in place of the name, in coral
    };
    struct Case {
        const char* what;
        std::vector<std::string> broken;
        int start;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"one broken file",
         {"Beta"},
         15,
         {{true, 17, "Could not load \u201CBeta.chpreset\u201D."},
          {false, 15, "Could not load \u201CBeta.chpreset\u201D."}}},
        {"two broken files before the wrap",
         {"Beta", "Gamma"},
         15,
         {{true, 0, "Could not load \u201CBeta.chpreset\u201D and 1 more."},
          {false, 15, "Could not load \u201CGamma.chpreset\u201D and 1 more."}}},
        {"every user preset broken",
         {"Alpha", "Beta", "Gamma"},
         0,
         {{false, 14, "Could not load \u201CGamma.chpreset\u201D and 2 more."},
          {true, 0, "Could not load \u201CAlpha.chpreset\u201D and 2 more."}}},
    };
    // A step that meets no broken file says nothing.
    ThreeUserPresets();
    Prev();
    EXPECT_EQ(plug->CurrentPresetIndex(), 16);
    EXPECT_EQ(Shown(), "Beta");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        ThreeUserPresets();
        ASSERT_TRUE(plug->LoadPreset(c.start));
        for (const std::string& name : c.broken) {
            // An empty file reads as nothing; any other bytes are no state chunk.
            std::ofstream(Folder() / (name + ".chpreset"), std::ios::binary | std::ios::trunc)
                << (name == "Gamma" ? "" : "not a preset");
        }
        for (const Step& step : c.steps) {
            step.next ? Next() : Prev();
            EXPECT_EQ(plug->CurrentPresetIndex(), step.lands);
            EXPECT_FALSE(plug->IsPresetModified());
            EXPECT_EQ(ShownColour(), ColorCoral);
            EXPECT_EQ(Shown(), step.status);
        }
    }
}

TEST_F(PresetBrowser, ChoosingAPresetThatFailsToLoadSaysSoAndChangesNothing) {
    ThreeUserPresets();
    std::ofstream(Folder() / "Alpha.chpreset", std::ios::binary | std::ios::trunc) << "not a preset";
    const double mix = Value(kMix);
    OpenMenu();
    ChooseMenuItem(18);  // "Alpha"
    EXPECT_EQ(plug->CurrentPresetIndex(), 17);
    EXPECT_EQ(Value(kMix), mix);
    EXPECT_EQ(ShownColour(), ColorCoral);
    EXPECT_EQ(Shown(), "Could not load \u201CAlpha.chpreset\u201D.");
}

TEST_F(PresetBrowser, AFactoryIndexBeyondTheBuiltInPresetsCountsAsCustom) {
    // A state whose header names factory preset 20, which does not exist.
    auto container = std::make_unique<DelayEngine>();
    for (int i = 0; i < kNumParams; ++i) container->SetParam(i, GetParamDef(i).defaultValue);
    PresetRecord record;
    record.kind = PresetFactory;
    record.index = 20;
    record.name = "Ghost";
    std::vector<std::uint8_t> header, bytes, framed;
    WritePresetHeader(header, false, record, PageMain);
    WriteStateChunk(*container, header, bytes, nullptr);
    AppendInt32LE(framed, static_cast<std::int32_t>(bytes.size()));
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    kit::IByteChunk chunk;
    chunk.PutBytes(framed.data(), static_cast<int>(framed.size()));
    ASSERT_GT(plug->UnserializeState(chunk, 0), 0);
    EXPECT_EQ(plug->CurrentPresetIndex(), -1);

    OpenMenu();
    EXPECT_TRUE(TickedItems(DrawFrame()).empty()) << "no preset is ticked";
    DismissMenu();
    Prev();
    EXPECT_EQ(plug->CurrentPresetIndex(), 14);  // the last preset
    ASSERT_GT(plug->UnserializeState(chunk, 0), 0);
    Next();
    EXPECT_EQ(plug->CurrentPresetIndex(), 0);
}

namespace {

class ChoiceDropdown : public ControlTest {};

// Names in scripts the editor's own fonts lack (Japanese, emoji) are shown whole, never as "…", in the
// drop-down, in its menu and in the name entry, with ink where their characters are. The pictures of the
// three are for a person to look at.
TEST_F(PresetBrowser, NamesInAnyScriptShowWholeInTheFieldTheMenuAndTheEntry) {
    const std::string japanese = "\u590F\u306E\u6B8B\u97FF\u30C6\u30FC\u30D7";  // 夏の残響テープ
    const std::string emoji = "\U0001F3B8 Tape \U0001F3B9\U0001F30A";           // 🎸 Tape 🎹🌊
    ASSERT_EQ(plug->SavePresetAs(japanese), "");
    ASSERT_EQ(plug->SavePresetAs(emoji), "");
    for (int i = 0; i < 100; ++i) DrawFrame();  // past "Saved"
    EXPECT_EQ(Shown(), emoji);
    const int japaneseIndex = plug->PresetNameAt(15) == japanese ? 15 : 16;
    ASSERT_EQ(plug->PresetNameAt(japaneseIndex), japanese);
    ASSERT_TRUE(plug->LoadPreset(japaneseIndex));
    EXPECT_EQ(Shown(), japanese);
    OpenMenu();
    const std::vector<std::string> texts = MenuTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), japanese), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), emoji), texts.end());
    DismissMenu();

    // The same on pixels. Ink: pixels of the field's text box far from the field's own colour.
    MakePlug(kit::kHostUnknown, kit::IGraphics::EBackend::kCairo);
    Place(Record("preset prev", KindPresetPrev, PageAlways, {571, 27, 58, 52}));
    dropdown = Place(Record("preset", KindPresetMenu, PageAlways, {629, 27, 279, 52}, -1, 0, 20));
    Place(Record("preset next", KindPresetNext, PageAlways, {908, 27, 60, 52}));
    ASSERT_TRUE(plug->LoadPreset(japaneseIndex));
    ui->Paint();
    auto inkIn = [&](const kit::IRECT& r) {
        const kit::IColor ground = ui->GetPixel(int(r.L), int(r.T));
        int n = 0;
        for (int y = int(r.T); y < int(r.B); ++y)
            for (int x = int(r.L); x < int(r.R); ++x) {
                const kit::IColor c = ui->GetPixel(x, y);
                n += std::abs(c.R - ground.R) + std::abs(c.G - ground.G) + std::abs(c.B - ground.B) > 120;
            }
        return n;
    };
    EXPECT_GT(inkIn(kit::IRECT(645, 36, 880, 70)), 300);
    ui->WritePNG(HERON_TEST_PICTURES "preset_name_script.png");
    OpenMenu();
    ui->Paint();
    const kit::IRECT menu = ui->GetPopupMenuBounds();
    EXPECT_GT(inkIn(kit::IRECT(menu.L + 30, menu.T + 4, menu.R - 4, menu.B - 4)), 1500);
    ui->WritePNG(HERON_TEST_PICTURES "preset_menu_scripts.png");
    DismissMenu();
    OpenMenu();
    ChooseMenuItem(22);  // "Save As…" after two user presets
    ASSERT_TRUE(ui->IsTextEntryOpen());
    ASSERT_EQ(ui->GetTextEntryText(), "");
    ui->OnTextInput((japanese + " \U0001F3B8").c_str());
    for (int i = 0; i < 3; ++i) ui->OnKeyDown(kit::EVirtualKey::Left);
    ui->Paint();
    EXPECT_GT(inkIn(kit::IRECT(640, 36, 890, 70)), 300);
    ui->WritePNG(HERON_TEST_PICTURES "preset_entry_script.png");
}

}  // namespace

TEST_F(ChoiceDropdown, ListsMovementTargetsInMenuOrder) {
    Place(Record("lane 1 target", KindChoiceDropdown, PageAdvanced, {705, 504, 180, 52}, kBn1Target, 0, 19));
    Click(750, 530);
    ASSERT_TRUE(ui->IsPopupMenuOpen());
    const auto frame = DrawFrame();
    EXPECT_EQ(TickedItems(frame), std::vector<std::string>{"None"});
    const auto texts = Texts(frame);
    const std::vector<std::string> order = {"None",       "Mix",        "Cutoff",     "Feedback", "Glide",
                                            "Interval 1", "Interval 2", "Interval 3", "Width",    "Chip age"};
    ASSERT_GE(texts.size(), order.size());
    EXPECT_EQ(std::vector<std::string>(texts.end() - order.size(), texts.end()), order);
    host.ClearEdits();
    ChooseMenuItem(7);
    EXPECT_EQ(Value(kBn1Target), 9);
    EXPECT_TRUE(Balanced(Edits()));
}

TEST_F(ChoiceDropdown, TheBaseDelayDivisionIsDisabledWhileFree) {
    Place(Record("division", KindChoiceDropdown, PageAdvanced, {100, 100, 200, 48}, kDiv, 0, 18));
    Set(kSync, 0);
    Click(150, 120);
    EXPECT_FALSE(ui->IsPopupMenuOpen());
    for (const auto& r : DrawFrame())
        if (r.op == "DrawText") {
            EXPECT_EQ(r.textStyle.mFGColor, ColorInkMuted);
        }
    Set(kSync, 1);
    Click(150, 120);
    EXPECT_TRUE(ui->IsPopupMenuOpen());
}

TEST_F(ChoiceDropdown, OnTheMainPageItShowsThePublishedValue) {
    Place(Record("main motion", KindChoiceDropdown, PageMain, {100, 100, 200, 48}, kModRand, 0, 18));
    Place(Record("hood motion", KindChoiceDropdown, PageAdvanced, {100, 200, 200, 48}, kModRand, 0, 18));
    Publish();  // publishes "off"
    Set(kModRand, 1);
    const auto texts = Texts(DrawFrame());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], FormatChoiceLabel(kModRand, 0));
    EXPECT_EQ(texts[1], FormatChoiceLabel(kModRand, 1));
}

// A 64-character name: typed into Save As it scrolls within its field; saved, it is drawn no smaller than
// a readable size and ends with "…" inside the drop-down, never over the arrows beside it. The message
// for an invalid name is drawn at a readable size inside the drop-down too, on two lines if need be.
TEST_F(PresetBrowser, LongNamesAndMessagesStayInsideTheFieldAtAReadableSize) {
    const std::string name("Slow Tape Echo With Wobbly Chips And A Long Dark Tail For Pad 64");
    ASSERT_EQ(name.size(), 64u);
    const kit::IRECT field(629, 27, 908, 79), text(639, 27, 898, 79);
    auto check = [&](const std::vector<kit::IDrawRecord>& frame, const kit::IRECT& inside, bool elided) {
        int drawn = 0;
        for (const auto& r : frame) {
            if (r.op != "DrawText") continue;
            ++drawn;
            SCOPED_TRACE(r.text);
            const kit::IRECT at(r.args[0], r.args[1], r.args[2], r.args[3]);
            kit::IRECT measured = at;
            const float width = ui->MeasureText(r.textStyle, r.text.c_str(), measured);
            EXPECT_GE(measured.L, inside.L);
            EXPECT_LE(measured.L + width, inside.R + 0.01f);
            EXPECT_GE(r.textStyle.mSize, kit::kMinReadableTextSize);
            if (elided) {
                EXPECT_EQ(r.text.substr(r.text.size() - 3), "\xE2\x80\xA6");
            }
        }
        EXPECT_GE(drawn, 1);
    };

    OpenMenu();
    ChooseMenuItem(17);  // "Save As…"
    ASSERT_TRUE(ui->IsTextEntryOpen());
    ui->OnTextInput(name.c_str());
    ASSERT_EQ(ui->GetTextEntryText(), name);
    std::vector<kit::IDrawRecord> typing;
    for (const auto& r : DrawFrame())
        if (r.op == "DrawText" && r.text != "Init") typing.push_back(r);
    check(typing, field.GetPadded(-4), false);
    ui->OnKeyDown(kit::EVirtualKey::Return);
    ASSERT_EQ(plug->CopyCurrentPreset().name, name);
    for (int i = 0; i < 100; ++i) DrawFrame();  // past "Saved"
    check(DrawFrame(), text, true);

    OpenMenu();
    ChooseMenuItem(21);  // "Save As…"
    Type("a/b");
    check(DrawFrame(), text, false);
    EXPECT_EQ(ShownColour(), ColorCoral);
}
