#pragma once
// A colour ramp: keys ordered by location, each with a value, evaluated by linear
// interpolation between neighbouring active keys. The Colorizer owns one as its custom
// gradient and stores it in its record ("grad"); the Colorizer dialog owns three more.
//
// No lock of its own: an owner shared between the GUI and a build guards it (the Colorizer
// does), and builds evaluate a GradientLookup made from a copy instead of the keys.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TXException.h"
#include "core/io/BinaryStream.h"
#include "core/packet/TXGridPacket.h"

template <class T>
struct GradientKey {
    int64_t id = 0;
    float location = 0.0f;
    // False while the key is dragged outside the editor: left out of the strip and of the
    // interpolation between other keys.
    bool active = true;
    T value{};
};

// How a value type is named and stored in the "grad" record.
template <class T>
struct GradientValueTraits;

template <>
struct GradientValueTraits<rgb96_data_element> {
    static constexpr const char* kTypeName = "struct rgb96_data_element";
    static constexpr uint64_t kStoredSize = 12;
    static bool Write(Tellurix::BinaryWriter& out, const rgb96_data_element& v) {
        return out.Write(v.r) && out.Write(v.g) && out.Write(v.b);
    }
    static bool Read(Tellurix::BinaryReader& in, rgb96_data_element& v) {
        return in.Read(v.r) && in.Read(v.g) && in.Read(v.b);
    }
};

template <class T>
class Gradient {
public:
    using Key = GradientKey<T>;
    // The stored type name is at most this long: the expected one has 25 characters, and a
    // longer length read from a record is damage, not a name.
    static constexpr int32_t kMaxTypeNameLength = 255;
    // Bytes per stored key: id, location, active, value.
    static constexpr uint64_t kStoredKeySize = 4 + 4 + 1 + GradientValueTraits<T>::kStoredSize;

    // An existing key at exactly this location keeps its value and answers its id.
    int64_t add(float location, const T& value) {
        for (const Key& k : keys)
            if (k.location == location) return k.id;
        Key k;
        k.id = nextId++;
        k.location = location;
        k.active = true;
        k.value = value;
        keys.push_back(k);
        sort();
        return k.id;
    }

    void move(int64_t id, float location) {
        Key* k = Find(id);
        if (!k) throw Tellurix::TXException("Gradient<T>::move key not found");
        k->location = location;
        sort();
    }

    void remove(int64_t id) {
        auto it = std::find_if(keys.begin(), keys.end(), [id](const Key& k) { return k.id == id; });
        if (it == keys.end()) throw Tellurix::TXException("Gradient<T>::remove key not found");
        keys.erase(it);
    }

    const T& get(int64_t id) const {
        const Key* k = Find(id);
        if (!k) throw Tellurix::TXException("Gradient<T>::get provided with bad key.");
        return k->value;
    }

    float getLocation(int64_t id) const {
        const Key* k = Find(id);
        if (!k) throw Tellurix::TXException("Gradient<T>::getLocation provided with bad key.");
        return k->location;
    }

    // The first step of removing a key by dragging it out of the editor, hence the text.
    void setActive(int64_t id, bool active) {
        Key* k = Find(id);
        if (!k) throw Tellurix::TXException("Gradient<T>::remove key not found");
        k->active = active;
    }

    void clear() {
        keys.clear();
        nextId = 1;
    }

    // Stable, so keys at one location keep their order of insertion.
    void sort() {
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return b.location > a.location; });
    }

    // Beyond the first or last key (active or not) that key's value. A NaN location counts
    // as lying above the last key.
    T evaluate(float x) const {
        if (keys.empty()) throw Tellurix::TXException("Empty Gradient<T>");
        const size_t n = keys.size();
        if (keys[0].location > x) return keys[0].value;
        if (x > keys[n - 1].location || std::isnan(x)) return keys[n - 1].value;
        size_t p = 0;
        while (p < n && !(keys[p].active && keys[p].location > x)) ++p;
        if (p == 0) throw Tellurix::TXException("Gradient<T> bad value");
        size_t q = p;
        bool found = false;
        while (q > 0) {
            --q;
            if (keys[q].active) {
                found = true;
                break;
            }
        }
        if (!found) q = 0;
        size_t r = q + 1;
        while (r < n && !keys[r].active) ++r;
        if (r >= n) return keys[q].value;
        return Interpolate(keys[q], keys[r], x);
    }

    // The interpolation step of evaluate, shared with GradientLookup so that both give the
    // same bits.
    static T Interpolate(const Key& q, const Key& r, float x) {
        const float t = (x - q.location) / (r.location - q.location);
        return q.value + (r.value - q.value) * t;
    }

    // The "grad" record: tag, type name length and name, next id (low 32 bits), key count,
    // then per key id (low 32 bits), location, active byte and value.
    bool Write(Tellurix::BinaryWriter& out) const {
        const char* name = GradientValueTraits<T>::kTypeName;
        const int32_t n = static_cast<int32_t>(std::char_traits<char>::length(name));
        bool ok = out.WriteTag("grad") && out.Write<int32_t>(n) && out.WriteBytes(name, static_cast<uint64_t>(n)) &&
                  out.Write<uint32_t>(static_cast<uint32_t>(nextId)) &&
                  out.Write<uint32_t>(static_cast<uint32_t>(keys.size()));
        for (const Key& k : keys) {
            if (!ok) break;
            ok = out.Write<uint32_t>(static_cast<uint32_t>(k.id)) && out.Write(k.location) &&
                 out.Write<uint8_t>(k.active ? 1 : 0) && GradientValueTraits<T>::Write(out, k.value);
        }
        return ok && out.Ok();
    }

    // False for another tag (4 bytes consumed) or a type name whose first 4 characters are
    // not the expected name's (the name consumed), and for a damaged record: a name length or
    // key count the input cannot hold, a key location that is NaN, an early end. A record
    // that fails leaves the gradient as it was. Stored keys are appended (callers clear
    // first); then ids are made unique (the first key of an id stays), the keys sorted, and
    // the next id set above every id.
    bool Read(Tellurix::BinaryReader& in) {
        if (!in.ExpectTag("grad")) return false;
        int32_t n = 0;
        if (!in.Read(n)) return false;
        if (n < 0 || n > kMaxTypeNameLength || !in.Fits(static_cast<uint64_t>(n), 1))
            return in.Fail("gradient record: bad type name length");
        std::string stored(static_cast<size_t>(n), '\0');
        if (n > 0 && !in.ReadBytes(stored.data(), static_cast<uint64_t>(n))) return false;
        if (stored.compare(0, 4, std::string(GradientValueTraits<T>::kTypeName, 4)) != 0) return false;
        uint32_t storedNext = 0, count = 0;
        if (!in.Read(storedNext) || !in.Read(count)) return false;
        if (!in.Fits(count, kStoredKeySize)) return in.Fail("gradient record: key count larger than the record");
        std::vector<Key> loaded(count);
        for (Key& k : loaded) {
            uint32_t id = 0;
            uint8_t active = 0;
            if (!in.Read(id) || !in.Read(k.location) || !in.Read(active) || !GradientValueTraits<T>::Read(in, k.value))
                return false;
            if (std::isnan(k.location)) return in.Fail("gradient record: key location is not a number");
            k.id = id;
            k.active = active != 0;
        }
        std::vector<Key> merged = keys;
        merged.insert(merged.end(), loaded.begin(), loaded.end());
        std::vector<Key> unique;
        unique.reserve(merged.size());
        int64_t highest = 0;
        for (const Key& k : merged) {
            const bool seen = std::any_of(unique.begin(), unique.end(), [&k](const Key& u) { return u.id == k.id; });
            if (seen) continue;
            unique.push_back(k);
            highest = std::max(highest, k.id);
        }
        keys = std::move(unique);
        nextId = std::max<int64_t>(storedNext, highest + 1);
        sort();
        return true;
    }

    std::vector<Key> keys;
    int64_t nextId = 1;

private:
    Key* Find(int64_t id) {
        for (Key& k : keys)
            if (k.id == id) return &k;
        return nullptr;
    }
    const Key* Find(int64_t id) const {
        for (const Key& k : keys)
            if (k.id == id) return &k;
        return nullptr;
    }
};

using ColorGradient = Gradient<rgb96_data_element>;

// A gradient prepared for evaluating many locations: the same values as Gradient::evaluate
// (bit for bit), with the active keys found by binary search instead of a walk.
template <class T>
class GradientLookup {
public:
    using Key = GradientKey<T>;

    explicit GradientLookup(const Gradient<T>& g) : all(g.keys) {
        for (const Key& k : all)
            if (k.active) active.push_back(k);
        for (const Key& k : active) activeLocations.push_back(k.location);
    }

    bool Empty() const { return all.empty(); }
    // Every key, and the active ones, in location order.
    const std::vector<Key>& AllKeys() const { return all; }
    const std::vector<Key>& ActiveKeys() const { return active; }

    // Requires a gradient with keys (see Empty).
    T operator()(float x) const {
        const Key& first = all.front();
        const Key& last = all.back();
        if (first.location > x) return first.value;
        if (x > last.location || std::isnan(x)) return last.value;
        const size_t p = static_cast<size_t>(
            std::upper_bound(activeLocations.begin(), activeLocations.end(), x) - activeLocations.begin());
        if (p == activeLocations.size()) return active.empty() ? first.value : active.back().value;
        // p == 0: no active key at or below x, so the walk falls back to the first key (which
        // is inactive here: an active first key lies at or below x).
        const Key& q = p == 0 ? first : active[p - 1];
        return Gradient<T>::Interpolate(q, active[p], x);
    }

private:
    std::vector<Key> all;
    std::vector<Key> active;
    std::vector<float> activeLocations;
};
