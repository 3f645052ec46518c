#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/graphics/held_edit.h"
#include "kit/graphics/igraphics_structs.h"

namespace kit {

class IEditorDelegate;
class IGraphics;
class IParam;
class IPopupMenu;

// One element of the editor. A control lives inside an IGraphics, which owns it from AttachControl on
// and destroys it with itself; it draws in design units and gets the surface's input as described at
// each operation. All of it runs on the user-interface thread.
//
// Rectangles: mRECT is where the control draws, mTargetRECT where it takes the mouse (hit test). Both
// start as the constructor's bounds.
//
// Parameter link: a control may be linked to one or more parameters (value slots 0 .. NVals() - 1), each
// with a normalised value 0..1 held by the control. The surface refreshes those values from the
// parameters at the start of every frame (the atomic parameter is the truth; nothing pushes values
// into controls from other threads), except while the control holds a capture, when its own value rules.
class IControl {
public:
    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameter);
    IControl(const IRECT& bounds, std::initializer_list<int> params);
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    // The virtual operations, in the kit's table order. The kit's defaults are stated at each.
    virtual ~IControl() = default;
    // A press of the left or right button, or a touch, inside the hit rectangle. The surface captures the
    // control for that mouse or touch until the release. Default: nothing.
    virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
    // The release of a captured press, wherever the pointer is then. Default: nothing.
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
    // A move while captured, with the move since the last event (dx, dy), wherever the pointer is.
    // Default: nothing.
    virtual void OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& mod);
    // The second press of a double click (unless the control turns double clicks into single clicks, see
    // SetDblAsSingleClick). Not captured: its release reaches no control. Default: every linked
    // parameter to its default value, each as one host edit (begin, perform, end).
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    // A wheel turn over the hit rectangle; d is in notches, positive away from the user (up). Default:
    // nothing.
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    // The pointer moved over the control (only when the surface has mouse-over events enabled). Default:
    // sets the mouse-over flag and marks the control dirty when the flag changed.
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod);
    // The pointer left the control. Default: clears the mouse-over flag (dirty when it changed).
    virtual void OnMouseOut();
    // A press or touch captured by this control ends without a release: the control is hidden, the
    // touch system cancelled it, or the surface is torn down. Default: nothing.
    virtual void OnTouchCancelled(float x, float y, const IMouseMod& mod);
    // Called once when the control is attached to a surface (GetUI() is then valid). Default: nothing.
    virtual void OnInit();
    // A popup menu this control opened was answered: the menu with its chosen index set, or null when
    // it was dismissed. valIdx is what the control passed when opening it. Default: nothing.
    virtual void OnPopupMenuSelection(IPopupMenu* pSelectedMenu, int valIdx);
    // A text entry this control opened without a parameter (valIdx kNoValIdx) was completed with Enter;
    // str is valid UTF-8. A cancelled entry (Escape, a click outside it, focus loss) calls nothing.
    // Default: nothing.
    virtual void OnTextEntryCompletion(const char* str, int valIdx);
    // Draws the control. The surface saves its drawing state around each call, so a transform or clip
    // left in place never reaches the next control, and does not clip to mRECT (a control may draw
    // outside it).
    virtual void Draw(IGraphics& g) = 0;
    // For a control that can name everything its drawing depends on: appends those inputs to inputs
    // (numbers by their bits) and returns true. While they are the same as when the surface last drew
    // the control (and the surface repaints nothing in full), the surface keeps that frame's drawing of
    // the control instead of calling Draw: the same calls would come out. Asked once per frame for each
    // visible control, before Draw. Default: false, Draw runs every frame.
    virtual bool DrawInputs(std::vector<std::uint64_t>& inputs) const;
    // For a control whose drawing differs between views (a page's plate): draws the bitmaps that Draw
    // would draw in another view, piece `piece` (0, 1, ...) of them, as Draw would place them, and returns
    // true; false for a piece past the last. The surface asks after each frame, one piece at a time, and only
    // prepares those bitmaps (the other calls paint nothing), so that the first showing of that view finds
    // them scaled. Default: false.
    virtual bool DrawAhead(IGraphics& g, int piece);
    // Shows or hides. A hidden control neither draws nor takes input. Hiding a control that holds a
    // capture first sends it OnTouchCancelled for every press it holds; a popup or text entry it opened
    // is closed without an answer.
    virtual void Hide(bool hide);
    // Asked once per frame, before the frame is drawn, for every attached control (visible or not), in
    // attach order. The frame repaints the whole surface when any control answered true. Default: the
    // dirty flag (SetDirty), which the surface clears after drawing.
    virtual bool IsDirty();
    // The draw rectangle changed through SetTargetAndDrawRECTs / SetRECT. Default: nothing.
    virtual void OnResize();

    // Value from the delegate (and the surface's per-frame refresh): sets the normalised value of slot
    // valIdx (every slot for kNoValIdx) and marks the control dirty when it changed.
    virtual void SetValueFromDelegate(double normalized, int valIdx = 0);
    // Value from user input (a prompt, a default): sets the value and sends it to the linked parameter as
    // one host edit (begin, perform, end).
    virtual void SetValueFromUserInput(double normalized, int valIdx = 0);

    // Linked parameters.
    int NVals() const { return static_cast<int>(mVals.size()); }
    int GetParamIdx(int valIdx = 0) const;
    // Links slot valIdx to a parameter (kNoParameter unlinks); the value is not changed.
    void SetParamIdx(int paramIdx, int valIdx = 0);
    // The linked parameter object, or null (no link, no delegate, index outside the parameters).
    IParam* GetParam(int valIdx = 0) const;
    bool LinkedToParam(int paramIdx) const;
    double GetValue(int valIdx = 0) const;
    // Clamps to 0..1; a non-finite value is ignored.
    void SetValue(double normalized, int valIdx = 0);

    // Marks for redrawing. With triggerAction, also sends the value of slot valIdx (every slot for
    // kNoValIdx) to its linked parameter as the perform step of an edit (SendParameterValueFromUI); the
    // caller brackets it with begin and end.
    void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
    void ClearDirty() { mDirty = false; }

    const IRECT& GetRECT() const { return mRECT; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    // Sets the draw rectangle (calls OnResize).
    void SetRECT(const IRECT& bounds);
    void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
    // Both at once (calls OnResize once).
    void SetTargetAndDrawRECTs(const IRECT& bounds);

    bool IsHidden() const { return mHide; }
    // The disabled flag is the control's own state for its drawing and its handlers: the surface still
    // delivers every event to a disabled control (a disabled knob still takes the wheel and a double
    // click; a control that should ignore presses checks IsDisabled itself).
    void SetDisabled(bool disabled);
    bool IsDisabled() const { return mDisabled; }
    // Ignoring the mouse: the hit test passes through the control to what lies below.
    void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
    bool GetIgnoreMouse() const { return mIgnoreMouse; }
    bool GetMouseIsOver() const { return mMouseIsOver; }
    // Multi-touch: every touch reaches the control with its own identifier, also while another is held
    // on it. Without it, a further touch on a control that is already captured is ignored.
    void SetWantsMultiTouch(bool enable) { mWantsMultiTouch = enable; }
    bool GetWantsMultiTouch() const { return mWantsMultiTouch; }
    // Double click as single click: the second press of a double click reaches OnMouseDown (and is
    // captured as a press) instead of OnMouseDblClick. Off by default.
    void SetDblAsSingleClick(bool single) { mDblAsSingleClick = single; }
    bool GetDblAsSingleClick() const { return mDblAsSingleClick; }
    // The most characters (code points, not bytes) a text entry opened by this control takes; 7 unless
    // set.
    void SetTextEntryLength(int length) { mTextEntryLength = length > 0 ? length : 1; }
    int GetTextEntryLength() const { return mTextEntryLength; }

    // Opens the value prompt for a linked parameter: a text entry over the hit rectangle (or bounds),
    // pre-filled with GetPromptText and selected, so that typing replaces it. Enter reads the text with
    // ParsePromptText and sets the parameter as one host edit (a value beyond the range to its nearest
    // end); text that does not parse changes nothing and keeps the prompt open, outlined as refused.
    void PromptUserInput(int valIdx = 0);
    void PromptUserInput(const IRECT& bounds, int valIdx = 0);
    // The value prompt's text for linked parameter valIdx. Default: the parameter's display text. A
    // control that shows its value in other units than the parameter's (72 % for 0.72) overrides this
    // and ParsePromptText, so the prompt offers and takes the value as the control shows it.
    virtual std::string GetPromptText(int valIdx);
    // The value, in the parameter's own unit, that a completed prompt's text stands for; false when the
    // text is no value. Default: an entry's display text (enumerated parameters), else a number read
    // without the locale (optional blanks and sign, '.' or a single ',' as the decimal mark) followed by
    // anything (a unit).
    virtual bool ParsePromptText(const char* text, int valIdx, double& value);

    // The surface (null until attached), the delegate, the tag and group given at attaching.
    IGraphics* GetUI() const { return mGraphics; }
    IEditorDelegate* GetDelegate() const { return mDelegate; }
    int GetTag() const { return mTag; }
    const char* GetGroup() const { return mGroup.c_str(); }

    // The surface's side of attaching; called by IGraphics::AttachControl.
    void SetAttached(IGraphics* graphics, IEditorDelegate* delegate, int tag, const char* group);

protected:
    // Begin / end a host edit of every linked parameter of slot valIdx (every slot for kNoValIdx).
    void BeginEdit(int valIdx = kNoValIdx);
    void EndEdit(int valIdx = kNoValIdx);

    IRECT mRECT;
    IRECT mTargetRECT;
    bool mMouseIsOver = false;

private:
    struct Val {
        int paramIdx = kNoParameter;
        double value = 0.0;
    };
    std::vector<Val> mVals;
    IGraphics* mGraphics = nullptr;
    IEditorDelegate* mDelegate = nullptr;
    int mTag = kNoTag;
    std::string mGroup;
    bool mDirty = true;
    bool mHide = false;
    bool mDisabled = false;
    bool mIgnoreMouse = false;
    bool mWantsMultiTouch = false;
    bool mDblAsSingleClick = false;
    int mTextEntryLength = 7;
};

enum class EDirection { Vertical, Horizontal };

// The knob base: a control linked to one parameter (slot 0) that turns drags, the wheel, a double click
// and a right press into edits of it. Every change reaches the host and the plug-in's parameter-change
// handler through the delegate (SendParameterValueFromUI), always inside one host edit:
// - a left press begins an edit, remembers the normalised value and hides the cursor; the release or a
//   cancelled touch ends exactly that edit and shows the cursor again; a press that finds an edit still
//   open (a lost release) ends it first, so begin and end always pair (the edit is a HeldEdit: a knob
//   destroyed during a press ends it too, though the surface cancels a captured press before that);
// - each drag adds -dy / (hit height x gearing) (vertical) or dx / (hit width x gearing) (horizontal) to
//   the remembered value, ten times finer with shift or control; the result is clamped to 0..1 and
//   snapped to the parameter's steps when it is stepped (integer or enumerated); it is sent only when it
//   changed the parameter's position;
// - a wheel notch moves the value by 0.01 (0.001 with shift or control; one step for a stepped parameter),
//   bracketed as its own edit (during a drag it belongs to the drag's open edit);
// - a double click sets the default, bracketed as its own edit;
// - a right press (without the left button) opens the value prompt and begins nothing.
class IKnobControlBase : public IControl {
public:
    static constexpr double kDefaultGearing = 4.0;

    IKnobControlBase(const IRECT& bounds, int paramIdx = kNoParameter, EDirection direction = EDirection::Vertical,
                     double gearing = kDefaultGearing);

    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dx, float dy, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d) override;
    void OnTouchCancelled(float x, float y, const IMouseMod& mod) override;

    void SetGearing(double gearing) { mGearing = gearing > 0.0 && gearing < 1e9 ? gearing : kDefaultGearing; }
    double GetGearing() const { return mGearing; }
    void SetDirection(EDirection direction) { mDirection = direction; }
    // Hide the cursor while dragging (on by default).
    void SetHideCursorOnDrag(bool hide) { mHideCursorOnDrag = hide; }
    // True from an accepted press to its release or cancel.
    bool IsDragging() const { return mEdit.IsOpen(); }

protected:
    // The value a stepped parameter snaps to; others unchanged.
    double Snap(double normalized) const;
    // Sends normalized to the linked parameter when it moves its position; returns whether it did.
    bool SendValue(double normalized);
    void EndDrag();

    EDirection mDirection;
    double mGearing;
    bool mHideCursorOnDrag = true;
    double mDragValue = 0.0;  // the running value of the drag, clamped to 0..1 at each move
    HeldEdit mEdit;           // the edit of the parameter a press began, while one is open
};

}  // namespace kit
