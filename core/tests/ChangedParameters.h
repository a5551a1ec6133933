#pragma once
// The names of the parameters whose stored bits differ between two lists of one device type.
#include <cstring>
#include <string>
#include <vector>

#include "core/device/ParameterList.h"

namespace Tellurix::Testing {

inline std::vector<std::string> ChangedParameters(const ParameterList& before, const ParameterList& after) {
    std::vector<std::string> names;
    for (int i = 0; i < after.Count() && i < before.Count(); ++i) {
        const Parameter& a = *before.GetParameter(i);
        const Parameter& b = *after.GetParameter(i);
        if (std::memcmp(&a.value, &b.value, sizeof a.value) != 0) names.push_back(b.GetName());
    }
    return names;
}

} // namespace Tellurix::Testing
