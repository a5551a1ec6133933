#pragma once
// Message-box button sets and answers. The numbers are those that stored callers and
// device code pass around, so they stay fixed.
namespace Tellurix {
enum : unsigned {
    TX_MB_OK = 0x0,
    TX_MB_OKCANCEL = 0x1,
    TX_MB_YESNOCANCEL = 0x3,
    TX_MB_YESNO = 0x4,
    TX_MB_RETRYCANCEL = 0x5,
    TX_MB_TYPEMASK = 0xF,
    TX_MB_ICONERROR = 0x10,
    TX_MB_ICONQUESTION = 0x20,
    TX_MB_ICONWARNING = 0x30,
    TX_MB_ICONINFORMATION = 0x40,
    TX_MB_DEFBUTTON2 = 0x100,
    TX_MB_DEFBUTTON3 = 0x200,
};
enum : int {
    TX_IDOK = 1,
    TX_IDCANCEL = 2,
    TX_IDRETRY = 4,
    TX_IDYES = 6,
    TX_IDNO = 7,
};
// The answer a box gives when nobody can press a button: its default button.
int DefaultMessageBoxAnswer(unsigned flags);
} // namespace Tellurix
