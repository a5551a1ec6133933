/*
 * Adds or subtracts a weighted second heightfield, cell by cell. Activate checks that both inputs
 * exist and share a grid before the raw loop runs, because that loop has a single count for both
 * arrays.
 */
#include "plugins/basic/devices/ArithmeticCombiner.h"

#include <utility>

#include "core/device/DeviceBuild.h"
#include "core/packet/HField.h"

// With a = 0.7, b = 0.8 and amount 0.5, addition gives 1.1 and subtraction 0.3; the caller clips
// the 1.1 to 1.
void ArithmeticCombine(float* a, const float* b, uint64_t n, float amount, int operation) {
    if (!a || !b) return;
    if (operation == ARITH_ADD)
        for (uint64_t i = 0; i < n; ++i) a[i] = a[i] + amount * b[i];
    else if (operation == ARITH_SUBTRACT)
        for (uint64_t i = 0; i < n; ++i) a[i] = a[i] - amount * b[i];
}

TrueCombiner::TrueCombiner() : BasicDevice(kTag, &Brisel::CreateDevice<TrueCombiner>, kRecordVersion) {
    SetupPorts(2, 1, PACKET_HEIGHTFIELD);
    AddParameter(Parameter::Choice(
        "Operation", ARITH_ADD, {"Addition", "Subtraction"},
        "The arithmetic operation to perform. Values that go outside of [0,1] will be clipped."));
    // At the default of 0 the second input has no effect on the result.
    AddParameter(Parameter::Float("Amount", 0.0f, 0.0f, 1.0f, "The amount of addition or subtraction to perform."));
}

bool TrueCombiner::Activate(BuildContext& context) {
    HFieldRef first = CastToHField(RetrieveInput(0, context));
    HFieldRef second = CastToHField(RetrieveInput(1, context));
    if (!first || !second) return false;
    // Reading input 1 at input 0's cell indices needs the same grid.
    Tellurix::RequireSameGrid(first, second, "input 1");
    const float amount = GetFloatParameter("Amount");
    const int operation = GetIntParameter("Operation");
    ArithmeticCombine(first->cells, second->cells, first->CellCount(), amount, operation);
    // The second field is no longer needed, so its reference is dropped before the remaining work.
    second.Reset();
    first->Clamp01();
    SetOutput(std::move(first), 0, context);
    return true;
}
