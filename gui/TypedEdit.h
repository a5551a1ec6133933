#pragma once
// An edit box's text read back when the user typed into it. Qt reports the end of editing
// whenever a box loses the focus or takes Return, typed into or not; a box that shows a value
// rounded to its format would store the rounded value for a user who only passed through it.
// `typed` runs only when the text was changed by the user since it was last set (setText
// clears the mark), once per change.
#include <QLineEdit>
#include <QObject>

namespace Tellurix {

template <typename Typed>
void OnTyped(QLineEdit* edit, QObject* context, Typed typed) {
    QObject::connect(edit, &QLineEdit::editingFinished, context, [edit, typed]() mutable {
        if (!edit->isModified()) return;
        edit->setModified(false);
        typed();
    });
}

} // namespace Tellurix
