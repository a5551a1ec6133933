#include "core/TXException.h"

namespace Tellurix {

std::string DescribeException(const std::exception& e) {
    if (auto* tx = dynamic_cast<const TXException*>(&e)) {
        std::string text = std::string(tx->ClassName()) + ": " + tx->what();
        std::string detail = static_cast<const std::runtime_error*>(tx)->std::runtime_error::what();
        if (!detail.empty() && detail != tx->what()) text += " (" + detail + ")";
        return text;
    }
    return std::string("std::exception: ") + e.what();
}

} // namespace Tellurix
