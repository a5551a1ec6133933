// Further path lists of the INI profile (the recent sessions), each in its own group.
#include "desktop/SettingsProfile.h"

namespace Tellurix {

namespace {
// "File%d" with the entry number counted from 1.
QString ProfileListKey(const std::string& entryFormat, size_t index) {
    QString key = QString::fromStdString(entryFormat);
    return key.replace(QStringLiteral("%d"), QString::number(index + 1));
}
} // namespace

std::vector<std::string> SettingsProfile::ReadList(const std::string& section, const std::string& entryFormat,
                                                   size_t count) const {
    std::vector<std::string> stored;
    settings->beginGroup(QString::fromStdString(section));
    for (size_t i = 0; i < count; ++i)
        stored.push_back(settings->value(ProfileListKey(entryFormat, i)).toString().toStdString());
    settings->endGroup();
    return stored;
}

void SettingsProfile::WriteList(const std::string& section, const std::string& entryFormat,
                                const std::vector<std::string>& entries) {
    settings->beginGroup(QString::fromStdString(section));
    settings->remove("");
    for (size_t i = 0; i < entries.size(); ++i)
        settings->setValue(ProfileListKey(entryFormat, i), QString::fromStdString(entries[i]));
    settings->endGroup();
    settings->sync();
}

} // namespace Tellurix
