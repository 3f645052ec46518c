/*
 * Keeps the menu's items in a vector indexed from 0; every index-taking accessor goes through
 * GetItem's range check, so a bad index reads as empty text or unchecked, and writes to it are
 * ignored.
 */
#include "kit/graphics/ipopupmenu.h"

namespace kit {

IPopupMenu::Item* IPopupMenu::AddItem(const char* text, int index, int flags) {
    // Any index outside 0..NItems(), such as the default -1, appends. The tag records this
    // position and is not updated when a later insertion shifts the item.
    if (index < 0 || index > NItems()) index = NItems();
    auto it = mItems.insert(mItems.begin() + index, Item(text, flags, index));
    return &*it;
}

IPopupMenu::Item* IPopupMenu::GetItem(int index) { return index >= 0 && index < NItems() ? &mItems[index] : nullptr; }

const IPopupMenu::Item* IPopupMenu::GetItem(int index) const {
    return index >= 0 && index < NItems() ? &mItems[index] : nullptr;
}

const char* IPopupMenu::GetItemText(int index) const {
    const Item* item = GetItem(index);
    return item ? item->GetText() : "";
}

void IPopupMenu::CheckItem(int index, bool checked) {
    if (Item* item = GetItem(index)) item->SetChecked(checked);
}

void IPopupMenu::CheckItemAlone(int index) {
    // An index outside the items clears every tick.
    for (int i = 0; i < NItems(); ++i) mItems[i].SetChecked(i == index);
}

bool IPopupMenu::IsItemChecked(int index) const {
    const Item* item = GetItem(index);
    return item && item->GetChecked();
}

}  // namespace kit
