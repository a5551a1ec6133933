#include "app/frame/StatusHintStack.h"

namespace Tellurix {

void StatusHintStack::Write(const std::string& text) {
    if (active && sink) sink(text);
}

void StatusHintStack::Push(const std::string& text) {
    hints.push_back(text);
    Write(text);
}

void StatusHintStack::Pop() {
    if (!hints.empty()) hints.pop_back();
    Write(Top());
}

// Asked for by the owner: written whether active or not.
void StatusHintStack::Show() {
    if (sink) sink(Top());
}

} // namespace Tellurix
