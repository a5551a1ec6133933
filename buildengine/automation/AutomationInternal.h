#pragma once
// What the automation engine's source files share: reading a script's nodes, the file names
// they give, and the look-ups and marks they make in a world.
#include <span>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

class Device;
class DeviceWorld;

namespace Tellurix {
struct RenderExtent;
}

namespace Tellurix::Automation {

// The element's name, compared without case.
bool NameIs(const tinyxml2::XMLElement* e, const char* name);
// The attribute's value; empty when there is none.
std::string Attr(const tinyxml2::XMLElement* e, const char* name);
// The blank-separated words of a text.
std::vector<std::string> Words(const char* text);
// The text as written, without the blanks around it, as a message shows it.
std::string Written(const char* text);

// A device's name as a report line shows it.
std::string Shown(Device* d);
// The file's absolute path (the name as given when there is none), and its folder.
std::string FullPath(const std::string& file);
std::string FolderOfFullPath(const std::string& file);

// Marks the device and everything downstream of it stale, in its own world and, for a
// device inside a macro, the macro and everything downstream of it in each outer world.
void MarkStale(Device* device);
// The same for several devices: one walk in each world from all the devices (and macros) of
// that world.
void MarkStale(std::span<Device* const> devices);

// The world's render extent `index`, or its first for an index outside its extents.
Tellurix::RenderExtent& ExtentAt(DeviceWorld* w, int index);
int ExtentIndex(DeviceWorld* w, int index);

} // namespace Tellurix::Automation
