#pragma once
// Refuses an edit whose UTF-8 is longer than a fixed-size field, so the byte past it cannot be
// typed.
#include <QValidator>

#include "core/platform/Utf8Text.h"

namespace Tellurix {

class Utf8BytesValidator : public QValidator {
public:
    Utf8BytesValidator(size_t maxBytes, QObject* parent) : QValidator(parent), maxBytes(maxBytes) {}
    State validate(QString& input, int&) const override {
        return size_t(input.toUtf8().size()) <= maxBytes ? Acceptable : Invalid;
    }
    void fixup(QString& input) const override { input = QString::fromStdString(CutUtf8(input.toStdString(), maxBytes)); }

private:
    size_t maxBytes;
};

} // namespace Tellurix
