#pragma once
// A stored value as a dialog control shows it. A slider has fewer positions than its value
// has steps, so the value read back from the position the control was given is not, as a
// rule, the value that put it there. Read through this, the control answers the stored value
// itself while it stands where that value put it: a control the user did not move, or moved
// back, writes nothing new, and only the control the user moved changes its own value.
#include <climits>

namespace Tellurix {

template <typename T>
class ShownValue {
public:
    // The value shown, and where it put the control.
    void Show(T value, int at) {
        stored = value;
        position = at;
    }
    int Position() const { return position; }
    // The value of the control standing at `at`: the stored one at the shown position, the
    // mapping's value of `at` anywhere else.
    template <typename Map>
    T At(int at, Map&& map) const {
        return at == position ? stored : static_cast<T>(map(at));
    }

private:
    T stored{};
    int position = INT_MIN;   // nothing shown yet: every position maps
};

} // namespace Tellurix
