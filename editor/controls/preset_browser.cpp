// The preset browser (a Dropdown in preset mode between two PresetStep arrows) and the choice drop-down
// of a list parameter (a Dropdown in choice mode). The preset operations and their messages are the
// plug-in's; these controls choose which one a gesture calls and show the outcome as a status text.
#include <algorithm>
#include <string>
#include <vector>

#include "editor/controls/control_access.h"
#include "editor/controls/draw_inputs.h"
#include "editor/controls/foundation.h"
#include "editor/controls/main_controls.h"
#include "editor/controls/resets_to_default.h"
#include "editor/controls/shown_entry.h"
#include "editor/controls/value_texts.h"
#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"
#include "kit/graphics/text_fit.h"

namespace {

using Palette::ColorCoral;
using Palette::ColorInk;
using Palette::ColorInkMuted;

using kit::IColor;
using kit::IGraphics;
using kit::IMouseMod;
using kit::IPopupMenu;
using kit::IRECT;

constexpr int kActionNone = -1;
constexpr int kActionSave = -2;
constexpr int kActionSaveAs = -3;
constexpr int kActionRename = -4;
constexpr int kActionDelete = -5;

constexpr int kErrorFrames = 240;  // 4 s at 60 frames per second
constexpr int kWordFrames = 90;    // 1.5 s
constexpr int kPresetNameLimit = 64;

// Shown when an action was chosen for a preset that is no longer the current one (another instance,
// an arrow or a restored state changed it meanwhile): nothing is saved, renamed or deleted.
constexpr const char* kPresetChanged = "The preset changed meanwhile. Nothing was done.";
// Shown when a listed user preset is gone by the time it is chosen.
constexpr const char* kPresetGone = "Preset is unavailable.";

// The status after a preset file could not be loaded (unreadable or malformed), naming it, with the
// number of further files stepped over for the same reason.
std::string UnloadableMessage(const std::string& fileName, int more) {
    std::string message = "Could not load \u201C" + fileName + "\u201D";
    if (more > 0) message += " and " + std::to_string(more) + " more";
    return message + ".";
}

IRECT RecordRect(const LayoutRecord& r) { return IRECT::MakeXYWH(r.x, r.y, r.w, r.h); }

class Dropdown final : public ResetsToDefault<kit::IControl>, public Laid {
public:
    Dropdown(const LayoutRecord& r, IEditorModel* model, bool isPresetMenu)
        : ResetsToDefault(model, RecordRect(r), isPresetMenu ? kit::kNoParameter : r.param), presetMenu(isPresetMenu) {
        CopyFields(r);
        SetTextEntryLength(kPresetNameLimit);
    }

    void ApplyLayout(const LayoutRecord& r) override { CopyFields(r); }

    bool IsPresetMenu() const { return presetMenu; }

    void SetStatus(const std::string& error, const char* word) {
        statusIsError = !error.empty();
        statusText = statusIsError ? error : std::string(word);
        statusFrames = statusIsError ? kErrorFrames : kWordFrames;
    }

    void OnMouseDown(float, float, const IMouseMod&) override {
        if (ChoiceDisabled()) return;
        menu.Clear();
        actions.clear();
        actionFiles.clear();
        if (presetMenu) {
            FillPresetMenu();
        } else {
            const int p = GetParamIdx();
            const int current = TruncatedValue(*mModel, p);
            for (int v : ChoiceMenuOrder(p)) {
                AddAction(FormatChoiceLabel(p, v), v, v == current);
            }
        }
        if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, menu, mRECT);
    }

    void OnPopupMenuSelection(IPopupMenu* chosen, int) override {
        if (!chosen) return;
        const int index = chosen->GetChosenItemIdx();
        if (index < 0) return;
        if (!presetMenu) {
            if (index < static_cast<int>(actions.size())) ApplyEdit(*mModel, GetParamIdx(), actions[index]);
            return;
        }
        if (chosen == &confirmMenu) {
            if (index == 0) DeleteShownPreset();
            return;
        }
        if (index >= static_cast<int>(actions.size())) return;
        const int a = actions[index];
        if (a >= 0) {
            LoadChosenPreset(a, actionFiles[index]);
        } else if (a == kActionSave) {
            if (!CurrentIs(shownFileName)) return SetStatus(kPresetChanged, "");
            SetStatus(mModel->SaveCurrentPreset(), "Saved");
        } else if (a == kActionSaveAs || a == kActionRename) {
            std::string initial;
            if (a == kActionRename) {
                if (!CurrentIs(shownFileName)) return SetStatus(kPresetChanged, "");
                pendingFileName = shownFileName;
                initial = mModel->CopyCurrentPreset().name;
            }
            pendingAction = a;
            if (IGraphics* ui = GetUI()) {
                ui->CreateTextEntry(*this, TextStyle(kFontMedium, size, ColorInk, kit::EAlign::Near),
                                    mRECT.GetPadded(-4), initial.c_str());
            }
        } else if (a == kActionDelete) {
            if (!CurrentIs(shownFileName)) return SetStatus(kPresetChanged, "");
            pendingFileName = shownFileName;
            confirmMenu.Clear();
            const std::string question = "Delete \u201C" + mModel->CopyCurrentPreset().name + "\u201D";
            confirmMenu.AddItem(question.c_str());
            confirmMenu.AddItem("Cancel");
            if (IGraphics* ui = GetUI()) ui->CreatePopupMenu(*this, confirmMenu, mRECT);
        }
    }

    void OnTextEntryCompletion(const char* str, int) override {
        if (!str || !*str) return;
        const int action = pendingAction;
        pendingAction = kActionNone;
        if (action == kActionSaveAs) {
            SetStatus(mModel->SavePresetAs(str), "Saved");
        } else if (action == kActionRename) {
            if (!CurrentIs(pendingFileName)) return SetStatus(kPresetChanged, "");
            SetStatus(mModel->RenameCurrentPreset(str), "Renamed");
        }
    }

    // A hidden drop-down has its menu and entry closed by the kit; what they were for is forgotten too.
    void Hide(bool hide) override {
        IControl::Hide(hide);
        if (hide) {
            pendingAction = kActionNone;
            pendingFileName.clear();
        }
    }

    void Draw(IGraphics& g) override;

    bool IsDirty() override { return true; }
    // The status counts down as it is drawn: its count is an input, so it is drawn every frame while it
    // shows and rests once it has gone.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(presetMenu).Add(bare).Add(size).Add(ShownText());
        list.Add(statusFrames).Add(statusIsError).Add(std::string_view(statusText));
        return true;
    }

private:
    // The name or entry shown while no status is.
    std::string ShownText() const {
        const int p = GetParamIdx();
        if (!presetMenu)
            return FormatChoiceLabel(p, ShownEntry(live, PublishedValue(*mModel, p), TruncatedValue(*mModel, p)));
        std::string text = mModel->CopyCurrentPreset().name;
        if (mModel->IsPresetModified()) text += " *";
        return text;
    }

    void CopyFields(const LayoutRecord& r) {
        bare = r.altShape;
        live = ShowsPublishedEntry(r.page);
        size = r.size;
    }

    // The base delay's division means nothing while the delay runs free.
    bool ChoiceDisabled() const { return !presetMenu && GetParamIdx() == kDiv && TruncatedValue(*mModel, kSync) == 0; }

    void AddAction(const std::string& text, int action, bool ticked = false, std::string fileName = {}) {
        menu.AddItem(text.c_str(), -1, ticked ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
        actions.push_back(action);
        actionFiles.push_back(std::move(fileName));
    }
    void AddTitle(const char* text) {
        menu.AddTitle(text);
        actions.push_back(kActionNone);
        actionFiles.emplace_back();
    }
    void AddSeparator() {
        menu.AddSeparator();
        actions.push_back(kActionNone);
        actionFiles.emplace_back();
    }

    void FillPresetMenu() {
        mModel->RefreshUserPresetList();
        const int current = mModel->CurrentPresetIndex();
        const std::vector<std::string>& files = mModel->UserPresetNames();
        const int n = IEditorModel::kNumPresets + static_cast<int>(files.size());
        // The actions below act on the preset the user sees now, by its file name.
        const PresetRecord shown = mModel->CopyCurrentPreset();
        shownFileName = shown.kind == PresetUser ? shown.fileName : std::string();
        AddTitle("Factory");
        for (int i = 0; i < n; ++i) {
            if (i == IEditorModel::kNumPresets) {
                AddSeparator();
                AddTitle("Your presets");
            }
            std::string file = i >= IEditorModel::kNumPresets ? files[i - IEditorModel::kNumPresets] : std::string();
            AddAction(mModel->PresetNameAt(i), i, i == current, std::move(file));
        }
        AddSeparator();
        const bool user = shown.kind == PresetUser;
        if (user) AddAction("Save", kActionSave);
        AddAction("Save As\u2026", kActionSaveAs);
        if (user) {
            AddAction("Rename\u2026", kActionRename);
            AddAction("Delete\u2026", kActionDelete);
        }
    }

    // A user preset is found again by its file name: the list may have changed since the menu opened.
    void LoadChosenPreset(int index, const std::string& fileName) {
        if (fileName.empty()) {
            mModel->LoadPreset(index);
            return;
        }
        mModel->RefreshUserPresetList();
        const std::vector<std::string>& files = mModel->UserPresetNames();
        const auto it = std::find(files.begin(), files.end(), fileName);
        if (it == files.end()) return SetStatus(kPresetGone, "");
        if (!mModel->LoadPreset(IEditorModel::kNumPresets + static_cast<int>(it - files.begin()))) {
            SetStatus(UnloadableMessage(fileName, 0), "");
        }
    }

    void DeleteShownPreset() {
        const std::string file = pendingFileName;
        pendingFileName.clear();
        if (!CurrentIs(file)) return SetStatus(kPresetChanged, "");
        SetStatus(mModel->DeleteCurrentPreset(), "Deleted");
    }

    bool CurrentIs(const std::string& fileName) const {
        if (fileName.empty()) return false;
        const PresetRecord current = mModel->CopyCurrentPreset();
        return current.kind == PresetUser && current.fileName == fileName;
    }

    bool presetMenu;
    bool bare = false;
    bool live = false;
    float size = 16;
    IPopupMenu menu;
    IPopupMenu confirmMenu;
    std::vector<int> actions;              // per menu item: a preset index or value, or an action
    std::vector<std::string> actionFiles;  // per menu item: the user preset's file name, else empty
    std::string shownFileName;             // the current user preset's file when the menu opened
    std::string pendingFileName;           // the file a rename or delete was chosen for
    int pendingAction = kActionNone;
    std::string statusText;
    bool statusIsError = false;
    int statusFrames = 0;
    std::string fittedKey;  // what `fitted` was made for: text, line count, size and field
    kit::IFittedText fitted;
};

void Dropdown::Draw(IGraphics& g) {
    const IRECT& rect = mRECT;
    std::string text = ShownText();
    bool showingError = false, showingStatus = false;
    if (presetMenu && statusFrames > 0) {
        text = statusText;
        showingStatus = true;
        showingError = statusIsError;
        --statusFrames;
    }
    const bool disabled = ChoiceDisabled();
    if (!bare) DrawInsetPanel(g, rect, !disabled, 7);
    const IColor colour = showingError ? ColorCoral : disabled ? ColorInkMuted : ColorInk;
    kit::IText style = TextStyle(kFontMedium, size, colour, presetMenu ? kit::EAlign::Center : kit::EAlign::Near);
    const IRECT textRect = presetMenu ? IRECT(rect.L + 10, rect.T, rect.R - 10, rect.B)
                           : bare     ? IRECT(rect.L + 8, rect.T, rect.R - 8, rect.B)
                                      : IRECT(rect.L + 16, rect.T, rect.R - 16, rect.B);
    if (presetMenu) {
        // Preset names run to 64 characters and status messages further: a text wider than the field
        // is drawn smaller, never below a readable size; a name then ends with "…", a status message
        // takes a second line first. Nothing spills over the arrows beside the field.
        // Fitting measures the text many times: it is redone only when what is shown changes.
        const std::string key = text + (showingStatus ? "\n2 " : "\n1 ") + std::to_string(style.mSize) + " " +
                                std::to_string(textRect.W()) + " " + std::to_string(textRect.H());
        if (key != fittedKey) {
            fitted = kit::FitText(g, style, text, textRect, showingStatus ? 2 : 1);
            fittedKey = key;
        }
        fitted.style.mFGColor = colour;
        kit::DrawFittedText(g, fitted, textRect);
        return;
    }
    g.DrawText(style, text.c_str(), textRect);
    float caretX = rect.R - 26;
    if (bare) {
        IRECT measured;
        caretX = rect.L + 8 + g.MeasureText(style, text.c_str(), measured) + 20;
    }
    DrawCaret(g, caretX, rect.MH(), ColorInk);
}

// One of the two arrows beside the preset drop-down; they wrap around the whole list.
class PresetStep final : public kit::IControl, public Laid {
public:
    PresetStep(const LayoutRecord& r, IEditorModel* model, int step)
        : IControl(RecordRect(r)), mModel(model), direction(step) {}

    void ApplyLayout(const LayoutRecord&) override {}

    void OnMouseDown(float, float, const IMouseMod&) override {
        mModel->RefreshUserPresetList();
        const std::vector<std::string> files = mModel->UserPresetNames();
        const int n = IEditorModel::kNumPresets + static_cast<int>(files.size());
        int c = mModel->CurrentPresetIndex();
        // From a sound that is no listed preset, the next arrow starts at "Init", the previous one at the
        // last preset.
        if (c < 0) c = direction > 0 ? -1 : 0;
        // A failed load changes nothing, so stopping there would leave every later press on the same bad
        // file: the arrow goes on to the next entry that loads. The built-in presets always load, and at
        // most one lap is tried in any case.
        std::string firstFailed;
        int failed = 0;
        for (int k = 1; k <= n; ++k) {
            const int g = ((c + k * direction) % n + n) % n;
            if (mModel->LoadPreset(g)) break;
            if (failed++ > 0) continue;
            // Only a user preset file can fail; a built-in one is named for completeness.
            firstFailed =
                g >= IEditorModel::kNumPresets ? files[g - IEditorModel::kNumPresets] : mModel->PresetNameAt(g);
        }
        if (failed > 0) ReportUnloadable(firstFailed, failed);
    }

    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override {
        DrawInputList list(inputs);
        AddCommonDrawInputs(*this, *mModel, list);
        list.Add(direction);
        return true;
    }
    void Draw(IGraphics& g) override {
        const IRECT& rect = mRECT;
        DrawInsetPanel(g, rect, true, 7);
        const float cx = rect.MW(), cy = rect.MH(), d = static_cast<float>(direction);
        g.FillTriangle(ColorInk, cx + 6 * d, cy, cx - 5 * d, cy - 8, cx - 5 * d, cy + 8);
    }

private:
    // The preset drop-down beside the arrows shows the status line.
    void ReportUnloadable(const std::string& fileName, int count) {
        IGraphics* ui = GetUI();
        if (!ui) return;
        const std::string message = UnloadableMessage(fileName, count - 1);
        for (int i = 0; i < ui->NControls(); ++i) {
            if (auto* dropdown = dynamic_cast<Dropdown*>(ui->GetControl(i)); dropdown && dropdown->IsPresetMenu()) {
                dropdown->SetStatus(message, "");
            }
        }
    }

    IEditorModel* mModel;
    int direction;
};

}  // namespace

std::unique_ptr<kit::IControl> MakePresetMenu(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Dropdown>(record, model, true);
}

std::unique_ptr<kit::IControl> MakeChoiceDropdown(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<Dropdown>(record, model, false);
}

std::unique_ptr<kit::IControl> MakePresetPrev(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<PresetStep>(record, model, -1);
}

std::unique_ptr<kit::IControl> MakePresetNext(const LayoutRecord& record, IEditorModel* model) {
    return std::make_unique<PresetStep>(record, model, +1);
}
