/*
 * Picks the answer of a message box's default button from its flags; a button set without a case
 * of its own answers TX_IDOK.
 */
#include "core/platform/MessageBoxCodes.h"

namespace Tellurix {
int DefaultMessageBoxAnswer(unsigned flags) {
    // Zero-based button index; DEFBUTTON2 wins when both flags are set. Two-button sets treat
    // index 2 as their second button.
    int second = (flags & TX_MB_DEFBUTTON2) ? 1 : (flags & TX_MB_DEFBUTTON3) ? 2 : 0;
    switch (flags & TX_MB_TYPEMASK) {
    case TX_MB_OKCANCEL: return second ? TX_IDCANCEL : TX_IDOK;
    case TX_MB_YESNO: return second ? TX_IDNO : TX_IDYES;
    case TX_MB_YESNOCANCEL: return second == 2 ? TX_IDCANCEL : second ? TX_IDNO : TX_IDYES;
    case TX_MB_RETRYCANCEL: return second ? TX_IDCANCEL : TX_IDRETRY;
    default: return TX_IDOK;
    }
}
} // namespace Tellurix
