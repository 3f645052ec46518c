#include "platform/collate.h"

#include <windows.h>

#include "platform/collate_fallback.h"

namespace heron::platform {

namespace {

// Natural ordering: digits by value, case ignored, accents and the locale's alphabet kept.
constexpr DWORD kFlags = SORT_DIGITSASNUMBERS | LINGUISTIC_IGNORECASE;

// "de_DE.UTF-8@euro" -> L"de-DE"; "C", "POSIX" and "" -> the invariant locale (L""), whose ordering is
// the root one.
std::wstring WindowsLocaleName(std::string_view id) {
    const std::string_view base = collate::BaseLocaleName(id);
    if (collate::IsRootLocale(base)) return std::wstring();
    std::wstring name;
    for (char c : base) name.push_back(c == '_' ? L'-' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

struct NaturalOrder::Impl {
    std::wstring locale;
};

NaturalOrder::NaturalOrder(std::string_view localeId) : mImpl(new Impl{WindowsLocaleName(localeId)}) {
    // A name that Windows does not know falls back to the invariant locale, not to an error on every call.
    if (!mImpl->locale.empty() && !::IsValidLocaleName(mImpl->locale.c_str())) mImpl->locale.clear();
}

NaturalOrder::~NaturalOrder() = default;

std::string NaturalOrder::UserLocaleId() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    std::string id;
    for (int i = 0; i + 1 < length; ++i) id.push_back(static_cast<char>(name[i]));  // BCP 47: ASCII
    return id.empty() ? std::string("C") : id;
}

bool NaturalOrder::Less(std::u16string_view a, std::u16string_view b) const {
    if (a.size() > 0x7FFFFFFF || b.size() > 0x7FFFFFFF) return a < b;
    const int result =
        ::CompareStringEx(mImpl->locale.c_str(), kFlags, reinterpret_cast<LPCWCH>(a.data()), static_cast<int>(a.size()),
                          reinterpret_cast<LPCWCH>(b.data()), static_cast<int>(b.size()), nullptr, nullptr, 0);
    if (result == 0) return a < b;
    return result == CSTR_LESS_THAN;
}

std::string NaturalOrder::SortKey(std::u16string_view text) const {
    std::string key;
    if (text.size() <= 0x7FFFFFFF) {
        const auto* source = reinterpret_cast<LPCWSTR>(text.data());
        const int length = static_cast<int>(text.size());
        const DWORD flags = LCMAP_SORTKEY | kFlags;
        // An empty text still has a key (its level separators), so the size query never answers 0.
        const int size = ::LCMapStringEx(mImpl->locale.c_str(), flags, source, length, nullptr, 0, nullptr, nullptr, 0);
        if (size > 0) {
            key.resize(static_cast<std::size_t>(size));
            const int written = ::LCMapStringEx(mImpl->locale.c_str(), flags, source, length,
                                                reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
            if (written > 0) {
                key.resize(static_cast<std::size_t>(written));
                // The key ends in a zero byte, which a std::string comparison would count.
                while (!key.empty() && key.back() == '\0') key.pop_back();
                return key;
            }
        }
    }
    return collate::CodeUnitSortKey(text);
}

}  // namespace heron::platform
