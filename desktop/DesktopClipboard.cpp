/*
 * Puts one block of bytes on the system clipboard under a single MIME type and checks the result.
 */
#include "desktop/DesktopClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace Tellurix {

int PlaceOnClipboard(const char* mimeType, std::vector<uint8_t> block) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return -1;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(mimeType),
                  QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size())));
    clipboard->setMimeData(data);   // the clipboard owns it
    // setMimeData reports no failure, so the format is read back to tell whether the data arrived.
    const QMimeData* now = clipboard->mimeData();
    return now && now->hasFormat(QString::fromLatin1(mimeType)) ? 0 : 1;
}

} // namespace Tellurix
