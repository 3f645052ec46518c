#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace heron::platform {

// Case-insensitive natural ordering in a locale's own alphabet: runs of digits compare by their
// numeric value ("Take 2" before "Take 10") and letter case is ignored ("apple" before "Banana"),
// while accents still count. Built on a collator of secondary strength with numeric ordering.
//
// Locale identifiers are POSIX ("de_DE.UTF-8", "sv_SE@euro") or BCP 47 ("de-DE"). "C", "POSIX" and
// an empty identifier select the root collation: the collator that ICU would pick for them orders
// by code point and would put "Banana" before "apple".
class NaturalOrder {
public:
    explicit NaturalOrder(std::string_view localeId);
    ~NaturalOrder();
    NaturalOrder(const NaturalOrder&) = delete;
    NaturalOrder& operator=(const NaturalOrder&) = delete;

    // The ordering of the user's collation locale: the first non-empty of LC_ALL, LC_COLLATE, LANG.
    static std::string UserLocaleId();

    // Strict weak ordering; names that collate equal ("echo", "Echo") are neither less than the other.
    // When no collator could be made at all, falls back to code-unit order.
    bool Less(std::u16string_view a, std::u16string_view b) const;

    // A byte string whose plain byte order is this ordering: for sorting many names, one key per name
    // is far cheaper than a collation per comparison. Without a collator, the code units' bytes.
    std::string SortKey(std::u16string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace heron::platform
