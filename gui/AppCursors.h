#pragma once
// The eight cursors the views use, loaded at start-up in this order: the program's own
// cursor 1010 (drawn here), then the standard arrow, cross and sizing cursors.
#include <QCursor>

#include <array>

namespace Tellurix {

enum class CursorRole {
    Program,    // cursor 1010
    Arrow,
    Cross,
    SizeAll,    // four-way
    SizeNS,
    SizeWE,
    SizeNWSE,
    SizeNESW,
};

class AppCursors {
public:
    static constexpr int kProgramCursorId = 1010;
    static constexpr size_t kCount = 8;

    AppCursors();
    const QCursor& Get(CursorRole role) const { return cursors[static_cast<size_t>(role)]; }
    const QCursor& Program() const { return Get(CursorRole::Program); }
    const QCursor& Arrow() const { return Get(CursorRole::Arrow); }
    const QCursor& Cross() const { return Get(CursorRole::Cross); }
    const QCursor& SizeAll() const { return Get(CursorRole::SizeAll); }
    const QCursor& SizeNS() const { return Get(CursorRole::SizeNS); }
    const QCursor& SizeWE() const { return Get(CursorRole::SizeWE); }
    const QCursor& SizeNWSE() const { return Get(CursorRole::SizeNWSE); }
    const QCursor& SizeNESW() const { return Get(CursorRole::SizeNESW); }

private:
    std::array<QCursor, kCount> cursors;
};

} // namespace Tellurix
