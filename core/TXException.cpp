/*
 * Builds report texts from exceptions, adding class name and stored detail for the TXException
 * family.
 */
#include "core/TXException.h"

namespace Tellurix {

std::string ExceptionText(const std::exception& e) {
    std::string text = e.what();
    if (auto* tx = dynamic_cast<const TXException*>(&e)) {
        // The qualified call skips the overriding what() and reads the constructor's text, giving
        // for example "Parameter specified does not exist! (width)".
        std::string detail = static_cast<const std::runtime_error*>(tx)->std::runtime_error::what();
        if (!detail.empty() && detail != tx->what()) text += " (" + detail + ")";
    }
    return text;
}

std::string DescribeException(const std::exception& e) {
    if (auto* tx = dynamic_cast<const TXException*>(&e)) return std::string(tx->ClassName()) + ": " + ExceptionText(e);
    return std::string("std::exception: ") + e.what();
}

} // namespace Tellurix
