// The leaderboard's order kept in memory by both storage engines: every shown player's key, counted so
// that a place is found in logarithmic time.
#pragma once
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

// A name as the board compares it: ASCII letters folded to lower case (SQLite's NOCASE, PostgreSQL's
// name_key).
inline std::string board_fold(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A player's place in the board's order: higher score first, then the earlier holder, then the name.
struct board_key {
    long long score;
    long long at;
    const std::string* folded;  // the name's entry in the order's table, which outlives the key
    bool operator<(const board_key& o) const {
        if (score != o.score) return score > o.score;
        if (at != o.at) return at < o.at;
        return *folded < *o.folded;
    }
};

using board_tree = __gnu_pbds::tree<board_key, __gnu_pbds::null_type, std::less<board_key>,
                                    __gnu_pbds::rb_tree_tag, __gnu_pbds::tree_order_statistics_node_update>;

// The shown players (banned ones left out) by folded name, and their keys in order. Not locked itself:
// its owner holds mutex around every use.
struct board_order {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<long long, long long>> by_name;  // folded name: score, at
    board_tree order;

    // Sets a player's score and its moment.
    void put(const std::string& folded, long long score, long long at) {
        auto [it, fresh] = by_name.try_emplace(folded, score, at);
        if (!fresh) {
            if (it->second.first == score && it->second.second == at) return;
            order.erase(board_key{it->second.first, it->second.second, &it->first});
            it->second = {score, at};
        }
        order.insert(board_key{score, at, &it->first});
    }
    // As put, but only when the score is higher than the one held (or the name is new): what a player's
    // own post may do, since a stored score never falls.
    void raise(const std::string& folded, long long score, long long at) {
        const auto it = by_name.find(folded);
        if (it == by_name.end() || score > it->second.first) put(folded, score, at);
    }
    void erase(const std::string& folded) {
        const auto it = by_name.find(folded);
        if (it == by_name.end()) return;
        order.erase(board_key{it->second.first, it->second.second, &it->first});
        by_name.erase(it);
    }
    // The 1-based place of the folded name; 0 when it is not shown.
    long long place(const std::string& folded) const {
        const auto it = by_name.find(folded);
        if (it == by_name.end()) return 0;
        return static_cast<long long>(order.order_of_key(board_key{it->second.first, it->second.second, &it->first})) + 1;
    }
    void clear() {
        order.clear();
        by_name.clear();
    }
    // Takes the other's players, giving it these (the keys keep pointing into their own table's nodes).
    void swap_players(board_order& other) {
        by_name.swap(other.by_name);
        order.swap(other.order);
    }
};

// One change of a player's place, as recorded while a fresh order is read from the table: applied to
// that order once it is read, so that no write made meanwhile is lost.
struct board_change {
    std::string folded;
    long long score = 0, at = 0;
    bool gone = false;   // removed or banned
    bool raise = false;  // a player's own post: applied as board_order::raise
    void apply(board_order& o) const {
        if (gone) o.erase(folded);
        else if (raise) o.raise(folded, score, at);
        else o.put(folded, score, at);
    }
};
