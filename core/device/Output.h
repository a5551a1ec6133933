#pragma once
// The base of devices that hand their input packets to something outside the graph (files,
// views). Their build only collects the inputs and shows the first as the preview; Write does
// the writing, called by the device's own command, by a normal build when the device writes on
// every build, and by the host's output step and the tiled build (core/device/Output.cpp).
#include <cstdint>
#include <string>

#include "core/device/Device.h"
#include "core/device/PacketList.h"

// A merged grid handed to a writer row by row, so that the tiled merge never holds the whole
// grid: rows are made from the tiles of one tile row at a time.
class GridRowSource {
public:
    virtual ~GridRowSource() = default;
    virtual int GetType() const = 0;   // PACKET_HEIGHTFIELD or PACKET_BITMAP
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    // The cells of row y (row 0 southern): Width() floats or rgb96 cells, valid until the next
    // call. Cheapest from the northern row down. A tile that cannot be read throws, and so does
    // a stopping build (Tellurix::StopException): the writer gives up, and the file it would
    // replace stays as it was.
    virtual const void* Row(int32_t y) = 0;
    // Whether RowInto may be called on several threads at once; Row never may.
    virtual bool ConcurrentRows() const { return false; }
    // Copies row y into `to` (Width() cells); throws as Row does.
    virtual void RowInto(int32_t y, void* to);
    // What the grid covers (extents and elevations, as a packet of the grid has them): the unit
    // square unless the source knows its own.
    virtual WorldArea GetArea() const;
};

class Output : public Device {
public:
    static constexpr int kRowsNotTaken = -1;
    // The most cells a tiled build merges into one packet.
    static constexpr int64_t kMaxMergedCells = int64_t(1) << 40;

    // ---- virtual operations after those of Device, in slot order ----
    // Writes the list's packets; mode 1 lists hold one tile of a tiled build.
    virtual bool Write(PacketList& list) = 0;
    // Whether a tiled build blends the device's tiles with their neighbours.
    virtual bool BlendAcrossTiles() const { return true; }
    // Whether the device writes in a build of this mode (0 normal, 1 one tile).
    virtual bool ShouldWrite(int mode) const = 0;
    // The list's first packet with a reference added, or null.
    virtual PacketRef GetFirstPacket(PacketList& list) { return list.Get(0); }
    // Writes a merged grid of the first input from rows (no other input has a packet): 1
    // written, 0 failed, kRowsNotTaken when the device's format needs the whole grid. Tells the
    // file and, on failure, why, as WriteList does.
    virtual int WriteRows(GridRowSource&, std::string* /*written*/, std::string* /*why*/) { return kRowsNotTaken; }
    // The file the device writes as the user gave it (before any tile name or number); "" for
    // a device that writes no file.
    virtual std::string TargetFile() const { return ""; }
    // Whether WriteRows takes a merged grid of that packet type with the device's settings.
    virtual bool TakesRows(int /*packetType*/) const { return false; }
    // The bytes a write of a whole grid of width by height cells (of the packet type, at the
    // first input) holds beside the grid itself, as a mesh made of it; 0 when nothing much.
    virtual uint64_t HeldToWrite(int64_t /*width*/, int64_t /*height*/, int /*packetType*/) const { return 0; }
    // Write, telling the file it writes (also when the write fails, once the name is known)
    // and, on failure, why. The default knows neither.
    virtual bool WriteList(PacketList& list, std::string* written, std::string* why);
    // Whether a tiled build's merged grid of width by height cells, of the packet type, can be
    // written; when not, why. The default takes any grid a packet can hold.
    virtual bool AcceptsMergedGrid(int64_t width, int64_t height, int packetType, std::string* why) const;
    // Whether a normal build ends with a write: the base's flag, unless the device keeps the
    // setting elsewhere (read on the build's thread, so it must not be written there).
    virtual bool WritesEveryBuild() const { return writeEveryBuild != 0; }

    int GetColor() const override { return 0x3030CC; }
    int GetCategory() const override { return DC_OUTPUT; }
    // Copies the two flag bytes, then the Device state.
    void CopyFrom(Device* other) override;

    void* GetInterface(int) override { return nullptr; }
    LayoutUIClient* GetLayoutUIClient() override { return nullptr; }
    // The generic parameter dialog; false whatever it answered.
    bool EditParameters() override;
    // 0 in a tile of a tiled build; a normal (final) build always activates; otherwise -1
    // when the device is built in the context's results, else Activate's answer.
    int BuildIfNeeded(BuildContext& context) override;
    // Collects the inputs held in the context's results; false without a first input. Writes
    // in a normal build when writeEveryBuild is set (a failed write is logged, the build goes
    // on) and shows GetFirstPacket as the preview.
    bool Activate(BuildContext& context) override;
    // "Write Output to Disk", whatever the index: asks to build first when the device is not
    // built, writes the built inputs and tells the outcome through the user-interface core.
    // False only when the user declines the build.
    bool RunCommand(int i) override;
    // True when the device is built in its world; otherwise asks `question` (yes or no) through
    // the user-interface core and, on yes, builds the world (returning once the build is over)
    // and answers true. False when the user declines or there is no user interface to ask.
    bool BuiltOrBuildNow(const char* question);
    int GetCommandCount() const override { return 1; }
    const char* GetCommandName(int i) const override;

    // Tags the packet "<name> OutputView" (cut to 31 characters) and stores it as the device's
    // preview in the context's results; a null packet changes nothing.
    void SetOutputView(BuildContext& context, PacketRef packet);

    uint8_t writeEveryBuild = 0;   // write at the end of every normal build
    uint8_t tiledBuilds = 0;       // take part in tiled builds
};
