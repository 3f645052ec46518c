/*
 * Builds an ICU collator for a locale identifier and uses it to compare UTF-16 names and to make
 * byte sort keys. MakeCollator drops the codeset and modifier, maps C, POSIX and empty to the root
 * collation, and falls back to root when the named locale fails. Less and SortKey use code-unit
 * order whenever there is no collator or ICU reports a failure.
 */
#include "platform/collate.h"

#include <cstdlib>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include "platform/collate_fallback.h"

namespace heron::platform {

struct NaturalOrder::Impl {
    std::unique_ptr<icu::Collator> collator;
};

namespace {

std::unique_ptr<icu::Collator> MakeCollator(std::string_view localeId) {
    // Without the modifier: ICU reads POSIX modifiers after '@' as its own keywords.
    const std::string base(collate::BaseLocaleName(localeId));
    const bool root = collate::IsRootLocale(base);
    const icu::Locale locale = root ? icu::Locale::getRoot() : icu::Locale::createCanonical(base.c_str());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // A locale ICU cannot build falls back to root; if root fails too, there is no collator.
    if (U_FAILURE(status) || !collator) {
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return nullptr;
    }
    // Secondary strength ignores case but keeps accents; numeric collation compares digit runs by
    // value, so "Take 2" sorts before "Take 10".
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) return nullptr;
    return collator;
}

}  // namespace

NaturalOrder::NaturalOrder(std::string_view localeId) : mImpl(new Impl{MakeCollator(localeId)}) {}

NaturalOrder::~NaturalOrder() = default;

std::string NaturalOrder::UserLocaleId() {
    // An empty value is skipped like an unset one; with none set, "C" selects the root collation.
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "C";
}

bool NaturalOrder::Less(std::u16string_view a, std::u16string_view b) const {
    if (!mImpl->collator) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = mImpl->collator->compare(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                             static_cast<int32_t>(b.size()), status);
    if (U_FAILURE(status)) return a < b;
    return result == UCOL_LESS;
}

}  // namespace heron::platform

namespace heron::platform {

std::string NaturalOrder::SortKey(std::u16string_view text) const {
    std::string key;
    if (mImpl->collator) {
        // Aliases text's code units read-only instead of copying them.
        const icu::UnicodeString source(false, text.data(), static_cast<int32_t>(text.size()));
        key.resize(64);
        int32_t length = mImpl->collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()),
                                                     static_cast<int32_t>(key.size()));
        // A 64-byte buffer that is too small gets the needed length back: for a 90-byte key, key
        // grows to 90 and is filled again.
        if (length > static_cast<int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(length));
            length = mImpl->collator->getSortKey(source, reinterpret_cast<uint8_t*>(key.data()), length);
        }
        // A length of 0 means no key was made; code-unit order is used instead.
        if (length > 0) {
            key.resize(static_cast<std::size_t>(length));
            return key;
        }
    }
    return collate::CodeUnitSortKey(text);
}

}  // namespace heron::platform
