#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/core/iplug_base.h"
#include "kit/graphics/ibitmap.h"
#include "kit/graphics/icontrol.h"
#include "kit/graphics/igraphics_structs.h"
#include "kit/graphics/ipopupmenu.h"

typedef struct _cairo_surface cairo_surface_t;

namespace kit {

// One call logged by the recorder back-end: the drawing operation's name as declared below
// ("FillRoundRect", "PathMoveTo", "DrawText" ...) and its arguments as given (after the surface's own
// repairs: a call the surface refuses is not logged).
struct IDrawRecord {
    std::string op;
    std::vector<float> args;  // numeric arguments in declaration order (coordinates, radii, widths, angles)
    IColor color;             // the colour of a solid call
    IPattern pattern;         // PathFill / PathStroke
    IStrokeOptions stroke;    // PathStroke
    IFillOptions fill;        // PathFill
    IText textStyle;          // DrawText / text entry
    std::string text;         // DrawText (sanitised UTF-8), DrawBitmap (the bitmap's resource name)
    float blend = 1.f;        // the call's blend weight (1 without a blend)
};

class DrawBackend;
class DisplayList;

// The side of an editor that knows its views (the sets of controls it shows at once, its pages, say):
// what a surface needs to prepare the other views ahead between frames (see IGraphics::SetViewsAhead).
class IViewsAhead {
public:
    virtual ~IViewsAhead() = default;
    // How many views other than the one on screen the editor can switch to now, the likeliest first.
    virtual int NViewsAhead() const = 0;
    // Whether the control shows in view `view` (0 .. NViewsAhead() - 1), as it will once switched to.
    virtual bool ShownInViewAhead(int view, const IControl& control) const = 0;
    // Around drawing controls as in view `view` while another is on screen: between the two calls the
    // controls draw what differs between the views (besides being shown) as in that view. Nothing that
    // the view on screen, the plug-in or the host sees may change.
    virtual void EnterViewAhead(int view) = 0;
    virtual void LeaveViewAhead() = 0;
};

// A rectangle of device pixels of a surface: whole pixels, inside the surface, never empty.
struct IPixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const IPixelRect&) const = default;
};

// The drawing surface of an open editor. It draws in design units (the editor's own coordinates, for
// example 1536 x 1024) onto a Cairo image surface of design size x pixel scale device pixels, owns the
// attached controls, routes input to them, and shows popup menus and text entries inside itself.
//
// Back-ends: kCairo draws into the image surface (premultiplied ARGB32); kRecorder draws nothing and
// logs every primitive with its arguments (GetRecords), so tests can check geometry without pixels. Text
// is measured with the real fonts in both.
//
// The window seam. The surface knows no window system. A window back-end (X11, Win32):
// - creates the surface through the delegate's make-graphics hook or MakeGraphics, then calls
//   OpenEditor (layout hook, editor view, OnUIOpen) and CloseEditor before deleting it;
// - feeds events in design units through the event entry points (OnMouseDown ... OnFocusLost), dividing
//   device pixels by GetTotalScale();
// - calls Frame() from its timer at FPS() per second and, when Frame() returns true, presents the pixels
//   of the damaged rectangles (GetDamage) from GetPixels (GetPixelWidth x GetPixelHeight, GetPixelStride
//   bytes per row); pixels outside them are as the window was last given them;
// - sets the hooks it needs: mCursorHook (hide / show the pointer during a drag; while hidden the window
//   keeps the pointer where the press was and keeps sending drag deltas), mSizeHook (the surface's pixel
//   size changed, after SetScale), mInvalidateHook (something asks for a frame sooner than the timer).
// Everything runs on the user-interface thread.
class IGraphics : public IEditorView {
public:
    enum class EBackend { kCairo, kRecorder };

    // A surface of width x height design units at the pixel scale `scale` (device pixels per design unit).
    // A scale that is not a finite number above 0 is replaced by 1.
    IGraphics(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f,
              EBackend backend = EBackend::kCairo);
    // Cancels every capture (OnTouchCancelled to each control holding one), closes a popup or text entry
    // without answering, then destroys the controls in reverse attach order.
    ~IGraphics() override;
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    // --- Editor lifecycle -------------------------------------------------------------------------
    // Runs the delegate's layout hook on this surface, attaches the surface as the delegate's editor view
    // and calls OnUIOpen. CloseEditor undoes it (OnUIClose, detaches the view). Both once per surface.
    void OpenEditor();
    void CloseEditor();
    IEditorDelegate& GetDelegate() const { return mDelegate; }

    // --- Size and scale -------------------------------------------------------------------------------
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    IRECT GetBounds() const { return {0.f, 0.f, float(mWidth), float(mHeight)}; }
    int FPS() const { return mFPS; }
    // The pixel scale is draw scale x screen scale (device pixels per design unit).
    float GetDrawScale() const { return mDrawScale; }
    float GetScreenScale() const { return mScreenScale; }
    float GetTotalScale() const { return mDrawScale * mScreenScale; }
    // Change a scale: false, and nothing changes, for a value that is not a finite number above 0 (or
    // that would make the surface larger than 16384 pixels a side). Reallocates the image surface,
    // repaints on the next frame and calls mSizeHook.
    bool SetScale(float drawScale);
    bool SetScreenScale(float screenScale);

    // --- Frame loop -----------------------------------------------------------------------------------
    // One frame: refreshes linked controls from their parameters, asks every attached control IsDirty
    // (all of them, in attach order), then, when any answered true or a repaint is pending, draws every
    // visible control in attach order, then the open popup menu or text entry. Drawing on the Cairo
    // back-end is two steps: each control's drawing is kept as a list of calls (cheap, no pixels) and
    // compared with its list of the frame before; only the tiles (kTile device pixels a side, a fixed
    // grid) that the differing calls touch are painted again, each from every layer that reaches into it,
    // in order. Every paint, full or partial, paints tile by tile, so a partly painted frame is pixel
    // for pixel a fully painted one. The bottom layers that have painted the same for kSettleFrames
    // frames are kept composited per tile (the base): a tile repainted for a change above them starts
    // from those pixels. A control whose DrawInputs are those of its last drawing keeps that drawing
    // without drawing again. GetDamage then names the changed calls' boxes. Returns whether any pixel
    // changed (false also when nothing was dirty).
    // A frame that shows and hides many controls at once (a page switch) keeps the frame it leaves (its
    // pixels and the layers' analysis), for the kKeptViews views left most recently (kKeptViewBytes of
    // pixels at most); coming back to a kept view's set of shown controls starts from it, so only what
    // changed meanwhile is painted again, and only the tiles whose pixels differ are damage.
    bool Frame();
    // Draws and paints everything now, without asking IsDirty; the damage is the whole surface.
    void Paint();
    // The device-pixel rectangles whose pixels the last Frame or Paint changed (disjoint or not, inside
    // the surface); empty after a Frame that painted nothing. A window presents these and nothing else.
    const std::vector<IPixelRect>& GetDamage() const { return mDamage; }
    // Paints the whole surface again from the drawing kept from the last frame, without calling any
    // control (Cairo back-end): what a full repaint of that same frame gives, to compare a partly painted
    // frame with. The damage becomes the whole surface.
    void RepaintLastFrame();
    // Bytes of pixels held by the views kept for a return (see Frame); at most kKeptViewBytes.
    size_t KeptViewBytes() const;
    // The editor's views: with them, the views other than the one on screen are made ahead, a piece
    // between frames while nobody interacts, and kept as a view left is (within the same memory), so
    // that the first switch to one costs what a return does. Null (the default) prepares none. The
    // views stay the caller's and must outlive the surface or be unset first.
    void SetViewsAhead(IViewsAhead* views);
    // Whether everything that is prepared ahead between frames is ready (until the next view switch or
    // scale change): then a frame at rest prepares nothing.
    bool PreparedAhead() const { return mAheadDone && mViewsAheadDone; }
    // Bytes held by the back-end's kept paintings: what the frames of about the last second used.
    size_t KeptPaintingBytes() const;
    // The controls whose Draw the last Frame or Paint called, in attach order: on the Cairo back-end, a
    // control that kept its drawing (see DrawInputs) is not among them. What a frame at rest costs is
    // mostly these.
    const std::vector<const IControl*>& DrawnControls() const { return mDrawn; }
    // Viewability, as the window sees it (mapped, not minimised, not fully obscured, its parent shown).
    // A window should simply not call Frame while its surface is not viewable and tell the surface
    // here; Frame then returns false at once without asking IsDirty or drawing, so a hidden editor costs
    // nothing. The surface's pixels stay those of the last frame shown; the first Frame after it becomes
    // viewable again paints what changed meanwhile. Viewable from construction.
    void SetViewable(bool viewable);
    bool GetViewable() const { return mViewable; }  // not IsViewable: an Xlib macro has that name
    void SetAllControlsDirty();
    // Seconds of the plug-in's steady clock (the host's injected clock), or of the system's steady clock
    // when the delegate is not a plug-in.
    double NowSeconds() const;

    // --- Pixels (Cairo back-end; null / 0 for the recorder) -------------------------------------------
    cairo_surface_t* GetSurface() const;
    const uint8_t* GetPixels() const;  // premultiplied ARGB32 in native byte order, row by row
    int GetPixelWidth() const;
    int GetPixelHeight() const;
    int GetPixelStride() const;
    // The colour at device pixel (x, y), un-premultiplied; transparent outside the surface.
    IColor GetPixel(int x, int y) const;
    // Writes the surface as a PNG file; false on failure.
    bool WritePNG(const char* path) const;

    // --- Recorder back-end -----------------------------------------------------------------------------
    const std::vector<IDrawRecord>& GetRecords() const;
    void ClearRecords();
    EBackend GetBackend() const { return mBackendKind; }

    // --- Window hooks ----------------------------------------------------------------------------------
    std::function<void(bool hide)> mCursorHook;
    std::function<void(int pixelWidth, int pixelHeight)> mSizeHook;
    std::function<void()> mInvalidateHook;
    // The window's answer to SetTopLevelIcon (Windows); unset elsewhere.
    std::function<bool(int resourceId)> mTopLevelIconHook;
    // Hides or shows the pointer for a drag (calls mCursorHook when the state changes).
    void HideMouseCursor(bool hide = true);
    bool IsCursorHidden() const { return mCursorHidden; }

    // --- Event entry points (design units) ---------------------------------------------------------
    // A press (any button) or touch-down: to the topmost visible control that takes the mouse and whose
    // hit rectangle contains the point, which is then captured for mod.touchID until the release. While
    // a popup menu or text entry is open, events go to it instead.
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    void OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& mod);
    // The second press of a double click, as the window system detects it.
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // Pointer moved without a button (mouse-over events, only when enabled).
    void OnMouseOver(float x, float y, const IMouseMod& mod);
    // Pointer left the surface.
    void OnMouseOut();
    // The system cancelled a touch: OnTouchCancelled to the control holding it.
    void OnTouchCancelled(float x, float y, const IMouseMod& mod);
    // A key: the open text entry or popup menu acts on it; true when used.
    bool OnKeyDown(EVirtualKey key, const IMouseMod& mod = {});
    // Typed text (UTF-8) for the open text entry; ignored while none is open.
    void OnTextInput(const char* utf8);
    // The window lost the keyboard focus: an open text entry is cancelled, an open menu dismissed.
    void OnFocusLost();

    void EnableMouseOver(bool enable) { mMouseOverEnabled = enable; }
    bool MouseOverEnabled() const { return mMouseOverEnabled; }
    // Whether control c holds a captured press or touch (any identifier, or the given one).
    bool ControlIsCaptured(const IControl* c) const;
    bool ControlIsCaptured(const IControl* c, int64_t touchID) const;
    // The control a hit test at (x, y) finds, or null.
    IControl* GetMouseControl(float x, float y) const;

    // --- Controls ----------------------------------------------------------------------------------
    // Attaches a control: the surface owns it from now on and draws it after those attached before it.
    // Calls its OnInit. Returns the control (null for a null argument).
    IControl* AttachControl(IControl* control, int tag = kNoTag, const char* group = "");
    IControl* AttachControl(std::unique_ptr<IControl> control, int tag = kNoTag, const char* group = "");
    // A background control over the whole surface, filled with the pattern, ignoring the mouse.
    IControl* AttachPanelBackground(const IPattern& pattern);
    int NControls() const { return static_cast<int>(mControls.size()); }
    IControl* GetControl(int idx) const;
    IControl* GetControlWithTag(int tag) const;
    // The colour the surface clears to before drawing the controls (opaque black unless set).
    void SetBackgroundColor(const IColor& color) { mBackground = color; }
    const IColor& GetBackgroundColor() const { return mBackground; }

    // --- Popup menu and text entry -----------------------------------------------------------------
    // Shows menu below (or above, when it does not fit below) bounds, inside the surface, scrolling by
    // the wheel when longer than the surface. Menus are drawn at the screen's scale whatever the draw
    // scale: their text and rows keep their size in pixels on a panel drawn smaller or larger. The menu stays the caller's; the answer comes later through
    // caller.OnPopupMenuSelection (see there). Opening while another menu or entry is open dismisses that
    // one first (answering it as dismissed).
    void CreatePopupMenu(IControl& caller, IPopupMenu& menu, const IRECT& bounds, int valIdx = kNoValIdx);
    // Shows a one-line text entry in bounds with the style's font, size, alignment and entry colours,
    // pre-filled with str (cut to the caller's text entry length) and selected: typing or Backspace
    // replaces the whole text, a cursor key keeps it. The entry edits in characters (never splitting a
    // UTF-8 sequence): Left, Right, Home and End move the caret (with Shift they extend the selection),
    // a press in the field puts it at the nearest character boundary (Shift+press and a drag select),
    // SelectAll selects everything, Backspace and Delete remove the selection or the character before
    // or after the caret, typing replaces the selection. A text wider than the field scrolls so that
    // the caret stays in view, and nothing is drawn outside bounds. Input beyond the caller's text entry
    // length is refused visibly: the field is outlined in its warning colour until the next accepted
    // key. Enter completes it: a parameter entry (valIdx >= 0) sets the linked parameter through the
    // caller's ParsePromptText (a value outside the range becomes its nearest end), or, for text that is
    // no value, stays open with the warning outline; otherwise caller.OnTextEntryCompletion gets the text. Escape, a press outside it and focus loss cancel it.
    void CreateTextEntry(IControl& caller, const IText& text, const IRECT& bounds, const char* str = "",
                         int valIdx = kNoValIdx);
    bool IsPopupMenuOpen() const { return mMenu.menu != nullptr; }
    bool IsTextEntryOpen() const { return mEntry.caller != nullptr; }
    // The open entry's current text, empty when none is open.
    const std::string& GetTextEntryText() const { return mEntry.text; }
    // Whether some of the open entry's text is selected, and whether its last input was refused as too long.
    bool IsTextEntrySelected() const { return mEntry.caller && mEntry.anchor != mEntry.caret; }
    // The open entry's caret and selection as byte offsets into its text (always on character
    // boundaries); the selection is [begin, end), empty when begin == end.
    size_t GetTextEntryCaret() const { return mEntry.caret; }
    size_t GetTextEntrySelectionBegin() const { return std::min(mEntry.anchor, mEntry.caret); }
    size_t GetTextEntrySelectionEnd() const { return std::max(mEntry.anchor, mEntry.caret); }
    bool IsTextEntryRefusing() const { return mEntry.caller && mEntry.refused; }
    // The open menu's geometry (design units): its frame, the height of one row, the first row shown.
    // A row is 28 pixels at the screen's scale, 28 / GetDrawScale() design units.
    IRECT GetPopupMenuBounds() const { return mMenu.frame; }
    float GetPopupMenuRowHeight() const;
    int GetPopupMenuScroll() const { return mMenu.scroll; }
    // The rectangle of menu item idx while it is shown (empty when scrolled out of view).
    IRECT GetPopupMenuItemBounds(int idx) const;

    // --- Resources ----------------------------------------------------------------------------------
    // Registers a font under fontID from an embedded file (by file name). Fonts are loaded once per
    // process and shared; loading the same ID again is a no-op that succeeds. False when the file is not
    // embedded or is not a font.
    bool LoadFont(const char* fontID, const char* fileName);
    bool LoadFont(const char* fontID, const void* data, size_t size);
    // A bitmap by resource name (lower case, e.g. "plate-perform.png") with nStates frames. A name that
    // is not embedded or does not decode gives an empty bitmap, never an error. Decoded once per process.
    IBitmap LoadBitmap(const char* name, int nStates = 1, bool framesAreHorizontal = false);

    // --- Drawing (design units, under the current transform) ----------------------------------------
    // Every call takes an optional blend (weight multiplies the alpha). Bad input never breaks the
    // renderer: a call with a non-finite coordinate, size or width is skipped; a negative radius or width
    // counts as 0; text is sanitised to valid UTF-8 (invalid bytes become U+FFFD).
    void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
    void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr, float thickness = 1.f);
    void FillRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend = nullptr);
    // Per corner, in the order top left, top right, bottom left, bottom right.
    void FillRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float bl, float br,
                       const IBlend* blend = nullptr);
    void DrawRoundRect(const IColor& color, const IRECT& bounds, float cornerRadius, const IBlend* blend = nullptr,
                       float thickness = 1.f);
    void DrawRoundRect(const IColor& color, const IRECT& bounds, float tl, float tr, float bl, float br,
                       const IBlend* blend = nullptr, float thickness = 1.f);
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                  float thickness = 1.f);
    // A dashed line: dashes and gaps of dashLen each.
    void DrawDottedLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                        float thickness = 1.f, float dashLen = 2.f);
    void DrawCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr,
                    float thickness = 1.f);
    void FillCircle(const IColor& color, float cx, float cy, float r, const IBlend* blend = nullptr);
    // Arcs: angles in degrees, 0 pointing up (12 o'clock), growing clockwise on the screen; from a1 to a2.
    void DrawArc(const IColor& color, float cx, float cy, float r, float a1, float a2, const IBlend* blend = nullptr,
                 float thickness = 1.f);
    void DrawTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                      const IBlend* blend = nullptr, float thickness = 1.f);
    void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                      const IBlend* blend = nullptr);
    // A soft shadow: the area between inner and outer, shifted down by xyDrop, with rounded corners of
    // `roundness` and a blur width of `blur`, in translucent black.
    void DrawFastDropShadow(const IRECT& innerBounds, const IRECT& outerBounds, float xyDrop = 5.f,
                            float roundness = 0.f, float blur = 10.f, const IBlend* blend = nullptr);

    // The path. Path calls build one current path; PathFill and PathStroke draw and clear it (unless
    // their options preserve it). A circle adds a move to its top point, a full arc and a close.
    void PathClear();
    void PathMoveTo(float x, float y);
    void PathLineTo(float x, float y);
    void PathQuadraticBezierTo(float cx, float cy, float x2, float y2);
    void PathCubicBezierTo(float c1x, float c1y, float c2x, float c2y, float x2, float y2);
    void PathClose();
    void PathRect(const IRECT& bounds);
    void PathRoundRect(const IRECT& bounds, float cornerRadius);
    void PathRoundRect(const IRECT& bounds, float tl, float tr, float bl, float br);
    void PathCircle(float cx, float cy, float r);
    void PathArc(float cx, float cy, float r, float a1, float a2);
    void PathFill(const IPattern& pattern, const IFillOptions& options = {}, const IBlend* blend = nullptr);
    void PathStroke(const IPattern& pattern, float thickness, const IStrokeOptions& options = {},
                    const IBlend* blend = nullptr);

    // The transform, applied to everything drawn after it (also bitmaps and text). Save and Restore nest;
    // a Restore without a Save does nothing. A scale by 0 or a non-finite factor, translation or angle is
    // refused (a singular transform would stop the renderer for good).
    void PathTransformSave();
    void PathTransformRestore();
    void PathTransformReset();
    void PathTransformTranslate(float x, float y);
    void PathTransformScale(float x, float y);
    void PathTransformScale(float s) { PathTransformScale(s, s); }
    void PathTransformRotate(float degrees);  // clockwise on the screen
    // Clips what follows to bounds (under the current transform); an empty rectangle removes the clip.
    void PathClipRegion(const IRECT& bounds = IRECT());

    // Bitmaps. DrawBitmap draws the part of the bitmap that starts at (srcX, srcY) 1:1 into bounds (one
    // bitmap pixel per design unit under the current transform), clipped to bounds. DrawFittedBitmap
    // stretches the whole bitmap (width and height separately) into bounds.
    void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX, int srcY, const IBlend* blend = nullptr);
    void DrawFittedBitmap(const IBitmap& bitmap, const IRECT& bounds, const IBlend* blend = nullptr);

    // Text in bounds by the style's alignment (horizontal Near / Center / Far, vertical Top / Middle /
    // Bottom by the font's ascent and descent), rotated about the rectangle's centre by mAngle. An empty
    // text draws nothing. An unknown font falls back to the kit's "Roboto-Regular".
    void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
    // The text's advance width in design units; bounds becomes the rectangle the text occupies when drawn
    // into bounds (the bounding rectangle of the text in the style). 0 for an empty text.
    float MeasureText(const IText& text, const char* str, IRECT& bounds) const;

    // --- IEditorView --------------------------------------------------------------------------------
    // Values are read from the parameters at each frame; this only asks for a repaint. Safe from any
    // thread (a plug-in may resend its values while the host restores a state).
    void OnParamValueFromDelegate(int paramIdx, double normalizedValue) override;
    // Through mTopLevelIconHook; false without one.
    bool SetTopLevelIcon(int resourceId) override { return mTopLevelIconHook && mTopLevelIconHook(resourceId); }

    // Called by IControl: a control is being hidden (cancel its captures, close what it opened).
    void ControlHidden(IControl* control);

private:
    friend class IControl;
    struct Capture {
        IControl* control;
        float x, y;
        IMouseMod mod;
    };
    struct MenuState {
        IControl* caller = nullptr;
        IPopupMenu* menu = nullptr;
        int valIdx = kNoValIdx;
        IRECT anchor, frame;
        int scroll = 0;  // first row shown
        int rowsShown = 0;
        int hover = -1;
    };
    struct EntryState {
        IControl* caller = nullptr;
        IText style;
        IRECT bounds;
        std::string text;
        int valIdx = kNoValIdx;
        size_t maxChars = 7;
        // Byte offsets into text, always on character boundaries: the caret, the other end of the
        // selection (the caret itself when nothing is selected), the first character shown.
        size_t caret = 0, anchor = 0, first = 0;
        bool pressed = false;  // a press in the field is held: a drag selects
        bool refused = false;  // the last input did not fit the length
    };

    bool Valid(std::initializer_list<float> values) const;
    // One pixel at the screen's scale, in design units: the kit's menus are drawn at the screen's scale,
    // never at the panel's draw scale, so they stay readable on a panel shrunk to fit a small screen.
    float MenuUnit() const { return 1.f / mDrawScale; }
    void CancelCapturesOf(IControl* control);
    void AnswerMenu(bool chosen, int index);
    void CompleteEntry(bool commit);
    // The entry's editing: the caret to a byte offset (extend: keep the selection's other end), the
    // selection replaced by a text (the caret after it), the first character shown chosen so that the
    // caret is in view.
    void MoveEntryCaret(size_t offset, bool extend);
    void ReplaceEntrySelection(const std::string& with);
    void ScrollEntryToCaret();
    IText EntryTextStyle() const;
    float EntryTextWidth(size_t from, size_t to) const;
    float EntryRoom() const;              // the width the shown text may take (the field less its margins and caret)
    float EntryTextLeft() const;          // where the first shown character starts
    size_t EntryOffsetAt(float x) const;  // the character boundary nearest x among those shown
    void DrawPopupMenu();
    void DrawTextEntry();
    void LayoutMenu();
    // Sets every control's values from its parameters, except a captured control's. Skipped while no
    // parameter changed since the last time (the delegate's change serial), unless something else may
    // have moved a control's value away from its parameter: input, a control attached or given another
    // parameter, a capture held or just ended.
    void RefreshControlValues();
    void MarkValuesStale() { mValuesStale = true; }
    void NotifyInvalidate();
    // The Cairo back-end's frame: record, compare, paint the damage.
    void PaintDamage(bool full);
    // Paints the given part of each tile of the grid (row by row; an empty part leaves the tile as it
    // is) and makes the parts the damage (the whole tile for a tile marked in restored, painted or
    // not: its pixels came from a kept view); with anyBase, from the base of settled layers where a tile has
    // one (and keeps it where it has none).
    void PaintTiles(const std::vector<IPixelRect>& parts, int cols, int rows, bool anyBase,
                    const std::vector<char>* restored = nullptr);
    static constexpr int kTile = 128;  // device pixels a side
    // Frames a layer must paint unchanged before it joins the base (about a sixth of a second at 60 per
    // second): what changes every frame or two never does, so the base is not discarded over and over.
    static constexpr int kSettleFrames = 10;
    struct Layer;
    void RecordLayer(Layer& layer, bool shown, const std::function<void()>& draw);
    // The frames left by switching views (sets of shown controls), so that coming back to one paints
    // only what changed meanwhile: two views (with the one on screen, three pages), within 16 MB of
    // pixels (a surface at 0.72 is 3.2 MB, at 1.0 6.3 MB; above about 1.4 one view, above 2.0 none).
    static constexpr size_t kKeptViews = 2;
    static constexpr size_t kKeptViewBytes = size_t(16) << 20;
    // A view switch shows or hides at least this many controls; fewer are repainted in place for less
    // than a kept view costs to copy.
    static constexpr size_t kViewSwitchControls = 8;
    struct KeptView;
    // Before a frame's recording: when the shown controls change as in a view switch, keeps the frame
    // being left and, with a kept frame of the view being entered, makes it the surface's and the
    // layers' last frame. Marks in restored the tiles whose pixels that changed. Returns whether it did.
    bool SwitchView(std::vector<char>& restored);
    // Forgets the kept views, the spare pixels and what was prepared ahead (controls came or went, the
    // scale changed, the editor closed).
    void DropKeptViews();
    // After each frame, while nobody interacts: one piece of what the first showing of
    // another view would otherwise make during its frame, fresh memory and all. First the pixels for
    // keeping the view on screen (mSparePixels, paged in), then, piece by piece, the bitmaps of the
    // other views as scaled for this surface (the controls' DrawAhead). Stops once everything is ready,
    // until the next view switch or scale change.
    void PrepareAhead();
    // One piece of the next other view that is neither kept nor prepared (see SetViewsAhead): first its
    // controls' drawings recorded as in that view, a few at a time, then its pixels painted from them tile
    // by tile as a frame paints; done, it joins the kept views. Returns false once every view that
    // fits the kept views' memory is kept.
    bool PrepareViewAhead();
    // Ends the view being prepared, its pixels becoming the spare where they fit.
    void DropViewAhead();
    struct ViewAhead;
    // Controls recorded, and tiles painted, in one piece of a view prepared ahead.
    static constexpr size_t kAheadControls = 12;
    static constexpr int kAheadTiles = 2;
    // Pieces over which a view made ahead pages in its fresh memory.
    static constexpr size_t kAheadPageInPieces = 24;

    IEditorDelegate& mDelegate;
    int mWidth, mHeight, mFPS;
    float mDrawScale = 1.f, mScreenScale = 1.f;
    EBackend mBackendKind;
    std::unique_ptr<DrawBackend> mBackend;
    DrawBackend* mDraw = nullptr;                 // where the drawing calls go: the back-end, or a layer's list
    std::vector<std::unique_ptr<Layer>> mLayers;  // one per control, then the popup menu, then the entry
    std::unique_ptr<DisplayList> mScratch;
    std::vector<std::uint64_t> mInputsScratch;  // a control's DrawInputs of this frame
    std::vector<const IControl*> mDrawn;        // see DrawnControls
    // The base: per tile, the surface's pixels with only the tile's first mBaseOf[tile] layers painted
    // (0: the tile has no base). A tile's base holds the bottom layers that have painted the same there
    // for kSettleFrames frames: those settled everywhere (the first mBaseLayers) or, further up, those no
    // change reached in that tile (see TileBase).
    std::vector<std::uint8_t> mBase;
    std::vector<std::uint32_t> mBaseOf;
    size_t mBaseLayers = 0;
    // Per frame of the last kSettleFrames (a ring of rows, mChangeRow the newest) and per tile: the lowest
    // layer that changed in the tile then, or none (UINT32_MAX).
    std::vector<std::uint32_t> mTileChanges;
    size_t mChangeRow = 0;
    // The layers that tile's base holds this frame: the first mBaseLayers, and above them every layer
    // below the lowest that changed in the tile in the last kSettleFrames frames.
    size_t TileBase(size_t tile) const;
    std::vector<std::uint8_t> mTileScratch;             // one tile, for painting a part of it
    std::vector<std::unique_ptr<KeptView>> mKeptViews;  // the most recently left first
    // Pixels for the next view kept (a surface's bytes, already written once so that the kernel has paged
    // them in): prepared between frames, or left by a view that was dropped.
    std::unique_ptr<std::uint8_t[]> mSparePixels;
    size_t mSpareBytes = 0;
    // Where PrepareAhead goes on: the control and its piece; done once all of them were ready.
    size_t mAheadControl = 0;
    int mAheadPiece = 0;
    bool mAheadDone = false;
    IViewsAhead* mViewsAhead = nullptr;
    std::unique_ptr<ViewAhead> mViewAhead;  // the view being prepared, if any
    bool mViewsAheadDone = false;
    // This frame switched views: it has done enough, nothing is prepared after it.
    bool mViewSwitched = false;
    bool mFullRepaint = true;  // the surface's pixels are not a previous frame (new, resized)
    bool mViewable = true;
    std::vector<std::unique_ptr<IControl>> mControls;
    std::vector<Capture> mCaptures;
    IControl* mMouseOver = nullptr;
    bool mMouseOverEnabled = false;
    bool mCursorHidden = false;
    bool mRepaintPending = true;
    bool mValuesStale = true;                    // see RefreshControlValues
    std::uint64_t mValuesSerial = 0;             // the delegate's change serial at the last refresh
    std::atomic<bool> mRepaintRequested{false};  // set from any thread, taken by Frame
    bool mEditorOpen = false;
    bool mInDraw = false;
    IColor mBackground = COLOR_BLACK;
    MenuState mMenu;
    EntryState mEntry;
    std::vector<IPixelRect> mDamage;
};

// The surface an editor opens with, as a plug-in's make-graphics hook returns it.
IGraphics* MakeGraphics(IEditorDelegate& dlg, int width, int height, int fps = 60, float scale = 1.f);

}  // namespace kit
