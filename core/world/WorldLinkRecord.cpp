// The links of the world record: read and made with one check for cycles where the record
// holds none, and written from every output's fan-out.
#include <algorithm>
#include <cstring>

#include "core/device/Device.h"
#include "core/platform/MessageBoxCodes.h"
#include "core/world/WorldRecordParts.h"

namespace Tellurix::WorldRecordIO {

namespace {
constexpr const char* kLinkErrorText = "Error reconstructing Device Linkages; Will attempt to continue";

bool TagIs(const Device* d, const char* tag) { return std::strncmp(d->GetTag(), tag, 4) == 0; }
} // namespace

void WorldReader::ReadLinks() {
    const char* what = "links";
    std::vector<LinkRecord> links;
    try {
        while (Get<uint8_t>(in, what) == 1) {
            if (version < 7) {
                // Version 6: always from an output to an input.
                uint16_t source = Get<uint16_t>(in, what);
                uint8_t output = Get<uint8_t>(in, what);
                uint16_t target = Get<uint16_t>(in, what);
                uint8_t input = Get<uint8_t>(in, what);
                links.push_back({source, output, PK_OUTPUT, target, input, PK_INPUT});
            } else {
                uint16_t source = Get<uint16_t>(in, what);
                uint8_t output = Get<uint8_t>(in, what);
                uint8_t sourceKind = Get<uint8_t>(in, what);
                uint16_t target = Get<uint16_t>(in, what);
                uint8_t index = Get<uint8_t>(in, what);
                uint8_t kind = Get<uint8_t>(in, what);
                links.push_back({source, output, sourceKind, target, index, kind});
            }
        }
    } catch (...) {
        // A list that ends early still gives the world the links read before the damage.
        MakeLinks(links);
        throw;
    }
    MakeLinks(links);
}

void WorldReader::LinkFailed() {
    if (!world.reportsLinkFailures) return;
    if (UIServices* ui = GetUIServices()) ui->ShowMessageBox(kLinkErrorText, "Error", TX_MB_OK);
}

WorldReader::LinkEnds WorldReader::Resolve(const LinkRecord& link) const {
    LinkEnds ends;
    size_t s = deviceOffset + link.source, t = deviceOffset + link.target;
    if (s >= world.devices.size() || t >= world.devices.size()) return ends;
    Device* from = world.devices[s];
    Device* to = world.devices[t];
    int index = link.index, kind = link.kind;
    if (version >= 7 && kind == PK_INPUT) {
        // Devices whose former inputs became their mask port, or went away.
        if (TagIs(to, "MTRN") && index == 1) {
            kind = PK_MASK;
            index = 0;
        } else if (TagIs(to, "TRCE") && index == 2) {
            ends.dropped = true;
            return ends;
        }
    }
    if (link.sourceKind != PK_OUTPUT || kind == PK_OUTPUT) return ends;
    ends.output = RecordPort(from, link.output, PK_OUTPUT);
    ends.input = RecordPort(to, index, kind);
    return ends;
}

// Makes one link; false when it cannot be made. A port that is linked already would be left
// listed by its old partner.
bool WorldReader::Link(const LinkEnds& ends) {
    return ends.output && ends.input && !ends.input->GetConnectedPort() && ends.output->Connect(ends.input);
}

// The record's links in their order; a link that cannot be made, or that closes a cycle, is
// not made and is reported once. Every link is made first and the world is checked once: when
// it holds no cycle, none of them closed one. Only a world with a cycle makes them again one
// by one, so that the same links are refused as when each is checked as it is made.
void WorldReader::MakeLinks(const std::vector<LinkRecord>& links) {
    std::vector<LinkEnds> made;
    int failed = 0;
    for (const LinkRecord& link : links) {
        const LinkEnds ends = Resolve(link);
        if (ends.dropped) continue;
        if (Link(ends)) made.push_back(ends);
        else ++failed;
    }
    if (!made.empty() && world.HasFeedback()) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) it->output->Disconnect(it->input);
        failed = MakeLinksOneByOne(links);
    }
    for (int i = 0; i < failed; ++i) LinkFailed();
}

// Makes the links in order, each refused when it closes a cycle; answers how many failed.
int WorldReader::MakeLinksOneByOne(const std::vector<LinkRecord>& links) {
    // A world that has a cycle already refuses every link, as a whole-world check would.
    const bool cyclic = world.HasFeedback();
    // A link can close a cycle only inside one strongly connected part of the graph of the
    // world's links and all of the record's: only those are searched.
    const std::vector<int> part = cyclic ? std::vector<int>() : LinkComponents(links);
    int failed = 0;
    for (const LinkRecord& link : links) {
        const LinkEnds ends = Resolve(link);
        if (ends.dropped) continue;
        if (!Link(ends)) {
            ++failed;
            continue;
        }
        const bool samePart = cyclic || part[deviceOffset + link.source] == part[deviceOffset + link.target];
        if (samePart && (cyclic || world.ClosesCycle(ends.output, ends.input))) {
            ends.output->Disconnect(ends.input);
            ++failed;
        }
    }
    return failed;
}

// The strongly connected part of every device of the world (Tarjan's algorithm, without
// recursion), in the graph of the world's links and of every link the record names.
std::vector<int> WorldReader::LinkComponents(const std::vector<LinkRecord>& links) const {
    const size_t n = world.devices.size();
    std::unordered_map<const Device*, int> at;
    at.reserve(n);
    for (size_t i = 0; i < n; ++i) at.emplace(world.devices[i], static_cast<int>(i));
    std::vector<std::vector<int>> next(n);
    for (size_t i = 0; i < n; ++i)
        for (const OutputPort* out : world.devices[i]->Outputs()) {
            if (!out) continue;
            for (const Port* q : out->fanOut) {
                auto t = at.find(q ? q->owner : nullptr);
                if (t != at.end()) next[i].push_back(t->second);
            }
        }
    for (const LinkRecord& link : links) {
        const LinkEnds ends = Resolve(link);
        if (ends.output && ends.input) next[deviceOffset + link.source].push_back(static_cast<int>(deviceOffset + link.target));
    }
    std::vector<int> order(n, -1), low(n, 0), part(n, -1), stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::pair<int, size_t>> calls;   // device, next successor to look at
    int counter = 0, parts = 0;
    auto enter = [&](int v) {
        order[size_t(v)] = low[size_t(v)] = counter++;
        stack.push_back(v);
        onStack[size_t(v)] = true;
        calls.emplace_back(v, 0);
    };
    for (size_t root = 0; root < n; ++root) {
        if (order[root] >= 0) continue;
        enter(static_cast<int>(root));
        while (!calls.empty()) {
            const int v = calls.back().first;
            const size_t k = calls.back().second++;
            if (k < next[size_t(v)].size()) {
                const int w = next[size_t(v)][k];
                if (order[size_t(w)] < 0) enter(w);
                else if (onStack[size_t(w)]) low[size_t(v)] = std::min(low[size_t(v)], order[size_t(w)]);
                continue;
            }
            if (low[size_t(v)] == order[size_t(v)]) {
                int w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[size_t(w)] = false;
                    part[size_t(w)] = parts;
                } while (w != v);
                ++parts;
            }
            calls.pop_back();
            if (!calls.empty()) low[size_t(calls.back().first)] = std::min(low[size_t(calls.back().first)], low[size_t(v)]);
        }
    }
    return part;
}

bool WorldWriter::CollectLinks(std::string& why) {
    for (size_t i = 0; i < world.devices.size(); ++i) {
        const Device* d = world.devices[i];
        for (int j = 0; j < d->OutputCount(); ++j) {
            for (const Port* target : d->Outputs()[j]->FanOut()) {
                LinkEntry l{static_cast<int>(i), j, {}};
                if (!Locate(target, l.target)) continue;
                if (j > 0xFF || l.target.index > 0xFF) {
                    why = "A world record links ports with index 255 at most.";
                    return false;
                }
                links.push_back(l);
            }
        }
    }
    return true;
}

void WorldWriter::WriteLinks() {
    for (const LinkEntry& l : links) {
        out.Write<uint8_t>(1);
        out.Write<uint16_t>(static_cast<uint16_t>(l.source));
        out.Write<uint8_t>(static_cast<uint8_t>(l.output));
        out.Write<uint8_t>(PK_OUTPUT);
        out.Write<uint16_t>(static_cast<uint16_t>(l.target.device));
        out.Write<uint8_t>(static_cast<uint8_t>(l.target.index));
        out.Write<uint8_t>(static_cast<uint8_t>(l.target.kind));
    }
    out.Write<uint8_t>(0);
}

} // namespace Tellurix::WorldRecordIO
