#pragma once
// Value boxes the user reads but cannot type into: Qt draws a read-only line edit exactly like
// an editable one, so these take the window's colour as their base and lose the text cursor.
class QLineEdit;

namespace Tellurix {

// Read-only with the read-only look, or (false) editable with the look of the style again.
// Answers the box.
QLineEdit* ShowReadOnly(QLineEdit* box, bool readOnly = true);

} // namespace Tellurix
