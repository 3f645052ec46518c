#pragma once
#include <string>
#include <vector>

namespace kit {

// A popup menu's content, owned by the control that opens it (IGraphics::CreatePopupMenu). The surface
// draws it over the editor and, once the user chose an item or dismissed the menu, calls the opening
// control's OnPopupMenuSelection: with this menu and its chosen index set, or with a null menu when
// nothing was chosen. Items are indexed from 0 in the order added; titles and separators count as items
// (a title is item 0 when added first) but can never be chosen.
class IPopupMenu {
public:
    class Item {
    public:
        enum Flags { kNoFlags = 0, kDisabled = 1, kTitle = 2, kChecked = 4, kSeparator = 8 };

        Item(const char* text, int flags, int tag) : mText(text ? text : ""), mFlags(flags), mTag(tag) {}

        const char* GetText() const { return mText.c_str(); }
        int GetFlags() const { return mFlags; }
        int GetTag() const { return mTag; }
        bool GetEnabled() const { return !(mFlags & (kDisabled | kTitle | kSeparator)); }
        bool GetChecked() const { return mFlags & kChecked; }
        bool GetIsTitle() const { return mFlags & kTitle; }
        bool GetIsSeparator() const { return mFlags & kSeparator; }
        void SetChecked(bool checked) { mFlags = checked ? (mFlags | kChecked) : (mFlags & ~kChecked); }
        void SetText(const char* text) { mText = text ? text : ""; }

    private:
        std::string mText;
        int mFlags;
        int mTag;
    };

    IPopupMenu() = default;
    explicit IPopupMenu(const char* title) {
        if (title && *title) AddItem(title, -1, Item::kTitle);
    }

    // Appends an item (or inserts it at index when 0 <= index <= NItems()); returns it.
    Item* AddItem(const char* text, int index = -1, int flags = Item::kNoFlags);
    Item* AddTitle(const char* text) { return AddItem(text, -1, Item::kTitle); }
    Item* AddSeparator(int index = -1) { return AddItem("", index, Item::kSeparator); }

    void Clear() {
        mItems.clear();
        mChosenItemIdx = -1;
    }
    int NItems() const { return static_cast<int>(mItems.size()); }
    // Null for an index outside the items.
    Item* GetItem(int index);
    const Item* GetItem(int index) const;
    const char* GetItemText(int index) const;
    void CheckItem(int index, bool checked);
    void CheckItemAlone(int index);  // ticks index and clears every other tick
    bool IsItemChecked(int index) const;

    // The chosen item's index, -1 while none is chosen. The surface sets it before answering.
    int GetChosenItemIdx() const { return mChosenItemIdx; }
    void SetChosenItemIdx(int index) { mChosenItemIdx = index; }
    const Item* GetChosenItem() const { return GetItem(mChosenItemIdx); }

private:
    std::vector<Item> mItems;
    int mChosenItemIdx = -1;
};

}  // namespace kit
