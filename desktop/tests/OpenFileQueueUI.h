#pragma once
// Test UI services whose open-file dialog answers with the next queued path (none: Cancel);
// everything else is the base's.
#include <deque>
#include <string>

namespace Tellurix::desktoptest {

template <class Base>
class OpenFileQueueUI : public Base {
public:
    bool ChooseOpenFile(const char*, const char*, const char*, bool, std::string& chosen) override {
        if (files.empty()) return false;
        chosen = files.front();
        files.pop_front();
        return true;
    }
    std::deque<std::string> files;
};

} // namespace Tellurix::desktoptest
