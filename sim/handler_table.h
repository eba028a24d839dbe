#pragma once
// Installs or removes one handler of a keyed handler table: an empty handler
// removes the entry, so the default answer applies again.
#include <utility>

namespace sim {

template <typename Table, typename Key, typename Handler>
void PutHandler(Table& table, const Key& key, Handler&& handler) {
    if (handler)
        table[key] = std::forward<Handler>(handler);
    else
        table.erase(key);
}

}  // namespace sim
