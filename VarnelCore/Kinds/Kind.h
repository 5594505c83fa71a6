#pragma once
// Content kinds, folder kind contexts and the flag bits of a node. The raw
// values are stored in index and part files and never change meaning.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnel {

enum class Kind : uint8_t { other = 0, apps = 1, media = 2, documents = 3, developer = 4, system = 5 };

// How many kinds there are; raw values run 0 ..< kindCount. Arrays of
// figures per kind are indexed by raw value.
inline constexpr size_t kindCount = 6;

inline constexpr std::array<Kind, kindCount> allKinds{Kind::other,     Kind::apps,      Kind::media,
                                                      Kind::documents, Kind::developer, Kind::system};

inline constexpr std::optional<Kind> kindFromRaw(uint8_t raw) {
    if (raw >= kindCount) return std::nullopt;
    return static_cast<Kind>(raw);
}

// The context a folder passes to everything below it; anything but `none`
// decides the kind of the whole subtree.
enum class KindContext : uint8_t { none = 0, developer = 1, apps = 2, system = 3 };

inline constexpr std::optional<KindContext> contextFromRaw(uint8_t raw) {
    if (raw > 3) return std::nullopt;
    return static_cast<KindContext>(raw);
}

// apps, developer and system carry over; other, media and documents give none.
inline constexpr KindContext contextOf(Kind kind) {
    switch (kind) {
    case Kind::apps: return KindContext::apps;
    case Kind::developer: return KindContext::developer;
    case Kind::system: return KindContext::system;
    default: return KindContext::none;
    }
}

// The kind a context imposes; none imposes nothing and reads as other.
inline constexpr Kind kindOf(KindContext context) {
    switch (context) {
    case KindContext::developer: return Kind::developer;
    case KindContext::apps: return Kind::apps;
    case KindContext::system: return Kind::system;
    default: return Kind::other;
    }
}

namespace NodeFlags {
inline constexpr uint8_t typeMask = 0x03;
inline constexpr uint8_t other = 0;
inline constexpr uint8_t file = 1;
inline constexpr uint8_t folder = 2;
inline constexpr uint8_t symlink = 3;
inline constexpr uint8_t cloudOnly = 0x04;
inline constexpr uint8_t mountPoint = 0x08;    // or on another device; never descended
inline constexpr uint8_t hardLinked = 0x10;
inline constexpr uint8_t sharesBlocks = 0x20;
inline constexpr uint8_t unreadable = 0x40;
inline constexpr uint8_t removed = 0x80;
}  // namespace NodeFlags

}  // namespace varnel
