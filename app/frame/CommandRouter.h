#pragma once
// Command dispatch without a window system: one table per command target (id -> handler and
// update step), and a router that offers a command to the targets in routing order: the
// active view, its client frame, the main frame, the document, last the application.
#include <array>
#include <functional>
#include <map>

namespace Tellurix {

struct CommandState {
    bool enabled = true;
    bool checked = false;
    bool operator==(const CommandState&) const = default;
};

class CommandTable {
public:
    using Handler = std::function<void(int id)>;
    using Update = std::function<void(int id, CommandState& state)>;

    // A handler, and optionally its update step, for one id or an inclusive range.
    void On(int id, Handler handler, Update update = {}) { OnRange(id, id, std::move(handler), std::move(update)); }
    void OnRange(int first, int last, Handler handler, Update update = {});
    // An update step only (the command itself is handled elsewhere, or nowhere).
    void OnUpdate(int id, Update update);

    bool Handles(int id) const;
    bool HasUpdate(int id) const;
    // Runs the handler; false when the table has none for the id.
    bool Execute(int id) const;
    // Runs the update step; false when the table has none for the id.
    bool UpdateState(int id, CommandState& state) const;

private:
    struct Entry {
        int last = 0;
        Handler handler;
        Update update;
    };
    const Entry* Find(int id, bool wantHandler) const;
    std::multimap<int, Entry> entries;   // first id -> entry
};

// A window or object with a table of its own (a view, a client frame).
class CommandReceiver {
public:
    virtual const CommandTable* Commands() const = 0;
protected:
    virtual ~CommandReceiver() = default;
};

enum class CommandTarget { ActiveView = 0, ClientFrame, MainFrame, Document, Application, Count };

class CommandRouter {
public:
    // A target's table, or null for none (a frame without an active view).
    void SetTable(CommandTarget target, const CommandTable* table);
    const CommandTable* Table(CommandTarget target) const { return tables[size_t(target)]; }

    // The first target with a handler runs it. False when nothing handles the command: it
    // then does nothing.
    bool Dispatch(int id) const;
    // The first target with an update step decides; without one the command is enabled and
    // unchecked, whether handled or not.
    CommandState Update(int id) const;
    // The target that would handle the command, or Count.
    CommandTarget HandlerOf(int id) const;

private:
    std::array<const CommandTable*, size_t(CommandTarget::Count)> tables{};
};

} // namespace Tellurix
