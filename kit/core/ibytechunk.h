#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kit {

// A growable chunk of bytes for state and presets. Numbers are written and read little-endian whatever
// the machine, so a chunk moves between machines unchanged. Reads are bounds-checked: a read that does
// not fit returns -1 and leaves its target alone, so a truncated chunk can never be read past its end.
class IByteChunk {
public:
    IByteChunk() = default;

    const std::uint8_t* GetData() const { return mBytes.data(); }
    std::uint8_t* GetData() { return mBytes.data(); }
    int Size() const { return static_cast<int>(mBytes.size()); }
    void Clear() { mBytes.clear(); }
    void Resize(int size) { mBytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0); }

    // Appends raw bytes; returns the new size.
    int PutBytes(const void* data, int size) {
        if (size > 0) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            mBytes.insert(mBytes.end(), p, p + size);
        }
        return Size();
    }
    int PutChunk(const IByteChunk& other) { return PutBytes(other.GetData(), other.Size()); }

    // Reads size bytes at startPos into data; returns the position after them, or -1 when they do not fit.
    int GetBytes(void* data, int size, int startPos) const {
        if (startPos < 0 || size < 0 ||
            static_cast<std::size_t>(startPos) + static_cast<std::size_t>(size) > mBytes.size())
            return -1;
        if (size > 0) std::memcpy(data, mBytes.data() + startPos, static_cast<std::size_t>(size));
        return startPos + size;
    }

    // Arithmetic values, little-endian.
    template <typename T>
    int Put(const T* value) {
        static_assert(std::is_arithmetic_v<T>);
        std::uint8_t raw[sizeof(T)];
        std::memcpy(raw, value, sizeof(T));
        if constexpr (std::endian::native == std::endian::big) Reverse(raw);
        return PutBytes(raw, sizeof(T));
    }
    template <typename T>
    int Get(T* value, int startPos) const {
        static_assert(std::is_arithmetic_v<T>);
        std::uint8_t raw[sizeof(T)];
        const int end = GetBytes(raw, sizeof(T), startPos);
        if (end < 0) return -1;
        if constexpr (std::endian::native == std::endian::big) Reverse(raw);
        std::memcpy(value, raw, sizeof(T));
        return end;
    }

    // A text as an int32 byte count followed by its bytes (no terminator).
    int PutStr(const std::string& text) {
        const std::int32_t n = static_cast<std::int32_t>(text.size());
        Put(&n);
        return PutBytes(text.data(), n);
    }
    int GetStr(std::string& text, int startPos) const {
        std::int32_t n = 0;
        const int at = Get(&n, startPos);
        if (at < 0 || n < 0 || static_cast<std::size_t>(n) > mBytes.size() - static_cast<std::size_t>(at)) return -1;
        text.assign(reinterpret_cast<const char*>(mBytes.data() + at), static_cast<std::size_t>(n));
        return at + n;
    }

    bool operator==(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
    template <std::size_t N>
    static void Reverse(std::uint8_t (&raw)[N]) {
        for (std::size_t i = 0; i < N / 2; ++i) std::swap(raw[i], raw[N - 1 - i]);
    }

    std::vector<std::uint8_t> mBytes;
};

}  // namespace kit
