// The leaderboard's order kept in memory by both storage engines: every shown player's key, counted so
// that a place is found in logarithmic time.
//
// A board of a million players is read afresh now and then (on SQLite when another process changed it, on
// PostgreSQL after a broken link), and the order it replaces is let go. Were its players a million small
// blocks of the C library's heap, letting them go would leave them on the free lists of the thread that made
// them, and the next larger allocation on that thread would first walk all of them: hundreds of milliseconds
// on whichever thread it is, the one committing the logins' writes too. So the names live in a pool that the
// order owns and drops whole, and the keys in sorted runs of a few thousand bytes each.
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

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
    const std::pmr::string* folded;  // the name's entry in the order's table, which outlives the key
    bool operator<(const board_key& o) const {
        if (score != o.score) return score > o.score;
        if (at != o.at) return at < o.at;
        return *folded < *o.folded;
    }
};

// The shown players (banned ones left out) by folded name, and their keys in order. Not locked itself:
// its owner holds mutex around every use.
class board_order {
public:
    std::mutex mutex;

    board_order() : t_(std::make_unique<table>()) {}

    // Sets a player's score and its moment.
    void put(const std::string& folded, long long score, long long at) {
        auto [it, fresh] = t_->by_name.try_emplace(std::pmr::string(folded, &t_->pool), score, at);
        if (!fresh) {
            if (it->second.first == score && it->second.second == at) return;
            t_->keys.erase(board_key{it->second.first, it->second.second, &it->first});
            it->second = {score, at};
        }
        t_->keys.insert(board_key{score, at, &it->first});
    }
    // As put, but only when the score is higher than the one held (or the name is new): what a player's
    // own post may do, since a stored score never falls.
    void raise(const std::string& folded, long long score, long long at) {
        const auto it = t_->by_name.find(std::string_view(folded));
        if (it == t_->by_name.end() || score > it->second.first) put(folded, score, at);
    }
    void erase(const std::string& folded) {
        const auto it = t_->by_name.find(std::string_view(folded));
        if (it == t_->by_name.end()) return;
        t_->keys.erase(board_key{it->second.first, it->second.second, &it->first});
        t_->by_name.erase(it);
    }
    // The 1-based place of the folded name; 0 when it is not shown.
    long long place(const std::string& folded) const {
        const auto it = t_->by_name.find(std::string_view(folded));
        if (it == t_->by_name.end()) return 0;
        return t_->keys.place(board_key{it->second.first, it->second.second, &it->first});
    }
    long long size() const { return static_cast<long long>(t_->by_name.size()); }
    void clear() { t_ = std::make_unique<table>(); }

    // Reading a whole board: add takes the players as they come, unordered, and sort_added then sorts them
    // once (a million keys put one by one would cost far more). Until sorted, place and put are not asked.
    void add(const std::string& folded, long long score, long long at) {
        t_->by_name.insert_or_assign(std::pmr::string(folded, &t_->pool), std::make_pair(score, at));
    }
    void sort_added() {
        std::vector<board_key> all;
        all.reserve(t_->by_name.size());
        for (const auto& [name, v] : t_->by_name) all.push_back(board_key{v.first, v.second, &name});
        std::sort(all.begin(), all.end());
        t_->keys.assign(all);
    }

    // Takes the other's players, giving it these (the keys keep pointing into their own table's names).
    void swap_players(board_order& other) { t_.swap(other.t_); }

private:
    // The keys in order, as sorted runs: each holds between one and max_run keys, every key of a run before
    // every key of the next, and the count of each is kept beside them so that a place is a sum of counts.
    class sorted_runs {
    public:
        void insert(const board_key& k) {
            if (runs_.empty()) {
                runs_.emplace_back(1, k);
                counts_.push_back(1);
                return;
            }
            const std::size_t r = std::min(run_of(k), runs_.size() - 1);
            auto& run = runs_[r];
            run.insert(std::upper_bound(run.begin(), run.end(), k), k);
            ++counts_[r];
            if (run.size() > max_run) {
                std::vector<board_key> back(run.begin() + static_cast<std::ptrdiff_t>(run.size() / 2), run.end());
                run.resize(run.size() / 2);
                counts_[r] = static_cast<std::uint32_t>(run.size());
                counts_.insert(counts_.begin() + static_cast<std::ptrdiff_t>(r + 1), static_cast<std::uint32_t>(back.size()));
                runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r + 1), std::move(back));
            }
        }
        void erase(const board_key& k) {
            const std::size_t r = run_of(k);
            if (r == runs_.size()) return;
            auto& run = runs_[r];
            const auto it = std::lower_bound(run.begin(), run.end(), k);
            if (it == run.end() || k < *it) return;
            run.erase(it);
            if (--counts_[r] == 0) {
                runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r));
                counts_.erase(counts_.begin() + static_cast<std::ptrdiff_t>(r));
            }
        }
        // The 1-based place of a key that is held.
        long long place(const board_key& k) const {
            const std::size_t r = run_of(k);
            if (r == runs_.size()) return 0;
            const auto& run = runs_[r];
            const long long before = std::accumulate(counts_.begin(), counts_.begin() + static_cast<std::ptrdiff_t>(r), 0LL);
            return before + (std::lower_bound(run.begin(), run.end(), k) - run.begin()) + 1;
        }
        // The keys, sorted, cut into runs half full, so that writes find room.
        void assign(const std::vector<board_key>& sorted) {
            runs_.clear();
            counts_.clear();
            for (std::size_t i = 0; i < sorted.size(); i += max_run / 2) {
                const std::size_t n = std::min(max_run / 2, sorted.size() - i);
                runs_.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(i),
                                   sorted.begin() + static_cast<std::ptrdiff_t>(i + n));
                runs_.back().reserve(max_run + 1);
                counts_.push_back(static_cast<std::uint32_t>(n));
            }
        }

    private:
        static constexpr std::size_t max_run = 512;
        // The first run whose last key is not before k: the one that holds k, or where it goes.
        std::size_t run_of(const board_key& k) const {
            return static_cast<std::size_t>(
                std::partition_point(runs_.begin(), runs_.end(), [&](const std::vector<board_key>& run) { return run.back() < k; }) -
                runs_.begin());
        }
        std::vector<std::vector<board_key>> runs_;
        std::vector<std::uint32_t> counts_;
    };

    struct name_hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct table {
        std::pmr::unsynchronized_pool_resource pool;  // the names' entries: dropped whole with the table
        std::pmr::unordered_map<std::pmr::string, std::pair<long long, long long>, name_hash, std::equal_to<>> by_name{&pool};
        sorted_runs keys;
    };
    std::unique_ptr<table> t_;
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
