#pragma once
// The page frame: a control as large as the editor that draws, every frame, the plate of the current
// variant and page and every visible record that is not a control of its own (panels, labels,
// dividers, lane badges and hints, the wordmark, the status line, the sequence line, the read-outs).
#include <cstdint>
#include <map>
#include <string>

#include "editor/layout_data/layout_record.h"
#include "kit/graphics/igraphics.h"

class IEditorModel;

class Body : public kit::IControl {
public:
    // Ignores the mouse: it takes no input.
    Body(const kit::IRECT& bounds, IEditorModel* model);
    ~Body() override;

    void OnInit() override;
    void Draw(kit::IGraphics& g) override;
    // The frame is drawn every frame.
    bool IsDirty() override { return true; }
    // What the frame's drawing reads: the layout selector, the page, the bounds, every parameter, the
    // published status it shows and the slots' match; mostly at rest, so the surface keeps the drawing.
    bool DrawInputs(std::vector<std::uint64_t>& inputs) const override;
    // The plates of the layout's other pages, one per piece, placed as Draw places the page's own.
    bool DrawAhead(kit::IGraphics& g, int piece) override;

    // The plate image of a variant's page (-1 and -2: the second plate of the two-plate variants),
    // loaded on first use and cached for the life of this Body, a failed load too (as an empty bitmap).
    kit::IBitmap PlateBitmap(int variant, int page);
    const kit::IBitmap& Wordmark() const { return wordmark; }
    size_t CachedPlateCount() const { return plates.size(); }
    bool HasCachedPlate(const std::string& name) const { return plates.count(name) != 0; }

    void DrawStatusLine(kit::IGraphics& g, const LayoutRecord& record, const kit::IRECT& r);
    void DrawSeqLine(kit::IGraphics& g, const LayoutRecord& record, const kit::IRECT& r);
    void DrawReadout(kit::IGraphics& g, const LayoutRecord& record, const kit::IRECT& r);

private:
    void DrawLabel(kit::IGraphics& g, const LayoutRecord& record, const kit::IRECT& r);
    void DrawLaneBadge(kit::IGraphics& g, const LayoutRecord& record, const kit::IRECT& r);
    void DrawLaneHint(kit::IGraphics& g, const LayoutRecord& record, const kit::IRECT& r);

    // The layout records for these layout settings: built when they differ from the last ones asked for, else kept
    // (the body is drawn every frame; building the layout each time cost more than drawing it).
    const std::vector<LayoutRecord>& Layout(const LayoutSpec& spec);

    IEditorModel* mModel;
    // The status line's text and what it was made from: formatting it (a number through snprintf) every
    // frame cost more than the rest of the line's drawing, and its inputs rest nearly always.
    struct StatusInputs {
        std::uint64_t bits[6] = {};  // the numbers' bits: -0 and 0 print differently, a NaN equals itself
        int slot = 0;
        bool operator==(const StatusInputs&) const = default;
    };
    StatusInputs mStatusInputs;
    std::string mStatusText;
    bool mHasStatus = false;
    kit::IBitmap wordmark;
    std::map<std::string, kit::IBitmap> plates;
    LayoutSpec mLayoutSpec;
    std::vector<LayoutRecord> mLayout;
    bool mHasLayout = false;
};

// The resource name of a plate image.
std::string PlateName(int variant, int page);

// Whether a label text is drawn as a section heading: at least two characters, the first and the last an
// upper-case letter A to Z.
bool IsSectionHeading(const std::string& text);

// "Host  ·  <division>" or "Free  ·  <time>" in the plug-in; "Host  ·  120 BPM" or "Free  ·  120 BPM" in
// the standalone program.
std::string FormatClockLine(const IEditorModel& model);
// The status line: clock, "Step" or "Auto", and "  ·  A" / "  ·  B" while a slot holds the current sound.
std::string FormatStatusLine(const IEditorModel& model);
// "0 st", "+12 st", "+0.5 st".
std::string FormatSemitoneReadout(double semitones);
// The read-out texts and whether they are highlighted; style 0 the dub pad, any other the bend.
struct ReadoutText {
    std::string text;
    bool highlighted = false;
};
ReadoutText FormatReadout(const IEditorModel& model, int style);

// Column widths of the sequence line: a surplus is shared equally, a shortage shrinks every column in
// proportion. Widths that sum to nothing share the total equally.
void SpreadColumns(float total, const float widths[4], float out[4]);
