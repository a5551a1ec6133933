#pragma once
// The curve editor dialog as the user-interface core hands it out (CommonUICore::
// CreateCurveDialog): a plug-in shows it modally and releases it, only through these
// operations, in this order. The dialog object belongs to the program's side; Release frees it.
namespace Tellurix {

class CurvesInterface {
public:
    // Destroys the dialog and frees the object.
    virtual void Release() = 0;
    // Takes one argument and has no effect.
    virtual void Configure(void* data) = 0;
    // Runs the dialog modally; true when it ended with OK.
    virtual bool DoModal() = 0;
    // Answers true and has no effect.
    virtual bool Update() = 0;
protected:
    virtual ~CurvesInterface() = default;
};

} // namespace Tellurix
