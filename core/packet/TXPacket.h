#pragma once
// The packet base classes. Every packet is created and destroyed by the packet core and is
// shared through PacketRef handles; packets with bulk data can be paged out to a file.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>

#include "core/packet/WorldArea.h"

class PacketRef;

// Type codes, one bit each; port masks combine them.
enum PacketType : int {
    PACKET_PARAMETER = 1,
    PACKET_SCALAR = 2,
    PACKET_HEIGHTFIELD = 4,
    PACKET_BITMAP = 8,
    PACKET_RESERVED16 = 16,  // no packet of this type is ever created
    PACKET_COORDINATE = 32,
    PACKET_TEXT = 64,
    PACKET_TERRAIN_COMBO = 128,
    PACKET_MESH = 256,
    PACKET_AREA = 512,       // any area packet; only an argument of IsType
};

class TXPacket {
public:
    static constexpr int32_t kKilledCount = -64;  // refCount of a packet being killed
    static constexpr size_t kTagSize = 32;

    TXPacket();
    TXPacket(const TXPacket&) = delete;
    TXPacket& operator=(const TXPacket&) = delete;

    // Virtual operations, in slot order.
    virtual PacketRef Clone() const = 0;        // a new packet of the same class and content
    virtual void Clear() = 0;                   // content to zero / empty
    virtual int GetType() const = 0;            // PacketType code
    virtual const char* GetTypeName() const = 0;
    virtual bool IsType(int type) const { return type == GetType(); }
    virtual bool IsSerializable() const = 0;
    virtual bool Load(std::istream& in) = 0;    // reads the class's record
    virtual bool Save(std::ostream& out) const = 0;
    virtual int GetColor() const = 0;           // 24-bit colour of the type
    virtual uint64_t GetDataSize() const = 0;   // bytes a page-out would release
    virtual ~TXPacket();                        // removes a page file still present
    virtual void Kill();                        // tags "Killed", hands the packet to the packet core
    virtual void FreeData() = 0;                // frees the bulk data (what Save wrote)
    virtual bool IsPageable() const { return false; }

    // Writes the data to the page file and frees it. False (nothing touched) when the packet
    // is not pageable, pinned or already paged out; throws Tellurix::FileAccessException when
    // the page file cannot be written completely, keeping the data in memory.
    bool PageOut();
    // Reads a paged-out packet back and deletes its page file. False when not paged out.
    // A failed read throws (Tellurix::FileAccessException or the allocation's exception);
    // the packet is then left without data, still paged out, and its page file stays.
    bool PageIn();
    // pageable = IsPageable() && on; turning paging off pages the packet in. Answers pageable.
    bool SetPageable(bool on);
    // Deletes a page file that is present and clears pageable, pagedOut and the file name.
    void DiscardPageFile();

    // Tag text, cut to 31 characters.
    void SetTag(const char* text);
    const char* GetTag() const { return tag; }

    int32_t GetRefCount() const { return refCount.load(); }
    int32_t GetPinCount() const { return pinCount.load(); }
    bool IsPagedOut() const { return pagedOut.load(); }
    bool GetPageable() const { return pageable.load(); }
    const char* GetPageFileName() const { return pageFileName; }
    // Full path of the page file while paged out, else "".
    std::string GetPageFilePath() const;

    // The lock that serialises paging of this packet (a result set's lock), or null.
    void SetPagingLock(std::recursive_mutex* lock) { pagingLock.store(lock); }
    std::recursive_mutex* GetPagingLock() const { return pagingLock.load(); }

    char tag[kTagSize];
    int32_t displayHint = 0;

protected:
    // Copies tag and display hint from another packet (assignment operations of subclasses).
    void CopyTagFrom(const TXPacket& src);

private:
    friend class PacketRef;
    friend class PinnedPacketRef;
    class PagingGuard;

    std::atomic<std::recursive_mutex*> pagingLock{nullptr};
    std::atomic<bool> pagedOut{false};
    std::atomic<bool> pageable{false};
    std::atomic<int32_t> pinCount{0};
    char pageFileName[32] = {};
    std::string pageFilePath;  // folder + name, fixed when the page file is written
    std::atomic<int32_t> refCount{1};
};

// A packet over a region of the world.
class TXAreaPacket : public TXPacket {
public:
    bool IsType(int type) const override { return type == PACKET_AREA || type == GetType(); }
    // Nothing when src is this packet; else discards this packet's page file, clears its
    // paging lock and copies src's tag, display hint and area.
    virtual void AssignArea(const TXAreaPacket& src);
    // Copies the area (grid packets also allocate their cells).
    virtual void SetArea(const WorldArea& a);

    WorldArea area;
};

namespace Tellurix {
// The folder of this process's page files ("<temp>/tellurix-<pid>/", or "tellurix-<pid>-<n>/"
// when a process of that id in another PID namespace owns that name): under the application
// core's temporary folder when one is set, else the system's. Created on first use with its
// owner file locked (what keeps other processes' sweeps off it), and removed with its contents
// when the process exits. Empty, with the reason in `why`, when it cannot be made.
std::string PageFileFolder(std::string* why = nullptr);
} // namespace Tellurix

#include "core/packet/PacketRef.h"
