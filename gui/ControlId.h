#pragma once
// The control ids of the program's dialogs: every control that has one carries it as its
// object name ("id4127").
#include <QString>

namespace Tellurix {

// Sets the object name "id<id>" and answers the widget.
template <class W>
W* WithControlId(W* widget, int id) {
    widget->setObjectName(QStringLiteral("id%1").arg(id));
    return widget;
}

} // namespace Tellurix
