#pragma once
// The packed entry format of a bulk folder listing, and its decoder.
//
// An entry: u32 length (distance to the next entry), the returned attribute
// set (five u32: common, volume, directory, file, extended), then each
// returned attribute in this order: error u32; name (i32 offset from the
// reference itself, u32 length including the NUL); device u32; object type
// u32; modification time (i64 seconds, i64 nanoseconds); owner u32; file
// flags u32; file id u64; mount status u32; link count u32; logical size i64;
// allocated size i64; private size i64; clone id u64; extended flags u64.

#include <cstdint>
#include <span>

#include "VarnelCore/Platform/ScanTime.h"

namespace varnel {

namespace Attr {
// common
inline constexpr uint32_t name = 0x00000001;
inline constexpr uint32_t device = 0x00000002;
inline constexpr uint32_t objectType = 0x00000008;
inline constexpr uint32_t modified = 0x00000400;
inline constexpr uint32_t owner = 0x00008000;
inline constexpr uint32_t fileFlags = 0x00040000;
inline constexpr uint32_t fileID = 0x02000000;
inline constexpr uint32_t error = 0x20000000;
inline constexpr uint32_t returned = 0x80000000;
// directory
inline constexpr uint32_t mountStatus = 0x4;
// file
inline constexpr uint32_t linkCount = 0x1;
inline constexpr uint32_t logical = 0x2;
inline constexpr uint32_t allocated = 0x4;
// extended
inline constexpr uint32_t privateSize = 0x8;
inline constexpr uint32_t cloneID = 0x100;
inline constexpr uint32_t extendedFlags = 0x200;

// What the walker asks for, and what the private-size pass adds.
inline constexpr uint32_t walkCommon = 0xA204840B;
inline constexpr uint32_t walkDirectory = mountStatus;
inline constexpr uint32_t walkFile = linkCount | logical | allocated;
inline constexpr uint32_t walkExtended = cloneID | extendedFlags;
inline constexpr uint32_t privateSizeExtended = walkExtended | privateSize;
}  // namespace Attr

// Object types (vnode numbers), not d_type or S_IF* values.
namespace ObjectType {
inline constexpr uint32_t regular = 1, folder = 2, blockDevice = 3, characterDevice = 4, symlink = 5, socket = 6,
                          fifo = 7;
}

inline constexpr uint32_t mountStatusMountPoint = 0x1;
inline constexpr uint32_t mountStatusTrigger = 0x2;
inline constexpr uint32_t fileFlagDataless = 0x40000000;  // contents live in the cloud
inline constexpr uint64_t extendedMayShareBlocks = 0x1;
inline constexpr uint64_t extendedSharesAllBlocks = 0x40;

// One decoded entry; the name points into the listing buffer.
struct RawEntry {
    std::span<const uint8_t> name;
    uint32_t error = 0;
    uint32_t device = 0;
    uint32_t type = 0;
    uint32_t modified = 0;  // scan time (ScanTime.h), 0 when not returned
    uint32_t owner = 0;
    uint32_t flags = 0;
    uint64_t fileID = 0;
    uint32_t mountStatus = 0;
    uint32_t linkCount = 1;
    int64_t logical = 0;
    int64_t allocated = 0;
    int64_t privateSize = -1;
    uint64_t cloneID = 0;
    uint64_t extendedFlags = 0;
};

namespace AttributeReader {
// Decodes the entry at `entry`, which holds at least `available` bytes
// (everything up to the end of the listing). Returns false when the entry
// does not fit: its length, attributes or name run past `available`.
bool parse(const uint8_t* entry, size_t available, RawEntry& out, uint32_t& length);
}  // namespace AttributeReader

}  // namespace varnel
