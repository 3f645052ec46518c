/*
 * Keeps a process-wide list of pointers to registered resource tables, guarded by one mutex, and
 * finds resources in it by name. Only pointers are stored, so each registered table must outlive
 * its lookups.
 */
#include "kit/graphics/resources.h"

#include <mutex>

namespace kit {

namespace {

// Function-local, so registration from other translation units before main finds it constructed.
struct Registry {
    std::mutex mutex;
    std::vector<const EmbeddedResource*> items;
};
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded; every other byte, including those of multi-byte UTF-8
        // characters, must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

void RegisterEmbeddedResources(const EmbeddedResource* resources, size_t count) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (size_t i = 0; i < count; ++i) r.items.push_back(&resources[i]);
}

const EmbeddedResource* FindResource(std::string_view name) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // An exact match anywhere wins over an earlier case-insensitive one: with "Knob.png" then
    // "knob.png" registered, "knob.png" finds the second. Among exact duplicates, the first
    // registered wins.
    for (const EmbeddedResource* e : r.items)
        if (name == e->name) return e;
    for (const EmbeddedResource* e : r.items)
        if (EqualsNoCase(name, e->name)) return e;
    return nullptr;
}

std::vector<const EmbeddedResource*> ListResources() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Returns a copy taken under the lock, so callers can iterate it while others register.
    return r.items;
}

}  // namespace kit
