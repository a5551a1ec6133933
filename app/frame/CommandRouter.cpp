/*
 * Keeps commands in tables sorted by the first id of their range and asks the targets' tables in
 * the order of CommandTarget. Handlers and update steps are searched separately, so one target can
 * run a command while another decides its state. The router holds plain pointers, so a table must
 * live as long as it is set.
 */
#include "app/frame/CommandRouter.h"

namespace Tellurix {

void CommandTable::OnRange(int first, int last, Handler handler, Update update) {
    entries.emplace(first, Entry{last, std::move(handler), std::move(update)});
}

void CommandTable::OnUpdate(int id, Update update) { entries.emplace(id, Entry{id, {}, std::move(update)}); }

// Walks back from the last entry that starts at or before the id. Entries without the wanted
// function are passed over, so one added by OnUpdate does not hide a handler. Among equal first
// ids the one added last wins.
const CommandTable::Entry* CommandTable::Find(int id, bool wantHandler) const {
    // Ranges are few and short: the entries starting at or before the id, nearest first.
    for (auto it = entries.upper_bound(id); it != entries.begin();) {
        --it;
        const Entry& e = it->second;
        if (id > e.last) continue;
        if (wantHandler ? bool(e.handler) : bool(e.update)) return &e;
    }
    return nullptr;
}

bool CommandTable::Handles(int id) const { return Find(id, true) != nullptr; }
bool CommandTable::HasUpdate(int id) const { return Find(id, false) != nullptr; }

bool CommandTable::Execute(int id) const {
    const Entry* e = Find(id, true);
    if (!e) return false;
    e->handler(id);
    return true;
}

bool CommandTable::UpdateState(int id, CommandState& state) const {
    const Entry* e = Find(id, false);
    if (!e) return false;
    e->update(id, state);
    return true;
}

void CommandRouter::SetTable(CommandTarget target, const CommandTable* table) { tables[size_t(target)] = table; }

CommandTarget CommandRouter::HandlerOf(int id) const {
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i] && tables[i]->Handles(id)) return CommandTarget(i);
    return CommandTarget::Count;
}

bool CommandRouter::Dispatch(int id) const {
    for (const CommandTable* table : tables)
        if (table && table->Execute(id)) return true;
    return false;
}

CommandState CommandRouter::Update(int id) const {
    CommandState state;
    for (const CommandTable* table : tables)
        if (table && table->UpdateState(id, state)) break;
    return state;
}

} // namespace Tellurix
