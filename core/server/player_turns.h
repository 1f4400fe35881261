#pragma once

// The players' texts that the state loop has not yet handled, served in turn.
//
// Next is always the player that has had the least of the loop, counted in its texts' bytes (each
// text weighing kTextWeight more) from when it last had nothing waiting. So a player who sends
// little is served as soon as the text in hand is done, however much the others keep queued, and
// players who all keep texts queued share the loop evenly. Between players at the same place, the
// one whose text came first goes first. Each player's texts keep their order. Every text carries the
// number of its arrival among all the loop's events, so that the loop can keep other events behind
// the texts that came before them.

#include "core/base/broken_invariant.h"
#include "core/base/uuid.h"
#include "core/server/server_event.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>

namespace quarvane::server {

// What a text weighs in a player's share of the loop besides its bytes.
inline constexpr std::uint64_t kTextWeight = 256;

// `Record` is what the loop keeps of each player that sends texts, for as long as it is not
// forgotten.
template <class Record>
class PlayerTurns {
public:
    struct Sender {
        std::deque<std::pair<std::uint64_t, ServerEvent::ClientMessage>> texts; // with their arrival
        std::uint64_t start = 0; // where the player's next text stands in turn
        std::uint64_t arrival = 0;
        Record record{};
    };

    void push(ServerEvent::ClientMessage message, std::uint64_t arrival) {
        Sender& sender = senders_[message.from];
        if (sender.texts.empty()) {
            sender.start = std::max(sender.start, clock_);
            sender.arrival = ++arrivals_;
            ++waiting_;
        }
        sender.texts.emplace_back(arrival, std::move(message));
    }

    bool empty() const { return waiting_ == 0; }

    // The arrival of the earliest text waiting; nothing when none waits.
    std::optional<std::uint64_t> earliest_arrival() const {
        std::optional<std::uint64_t> earliest;
        for (const auto& [id, sender] : senders_) {
            if (!sender.texts.empty() && (!earliest || sender.texts.front().first < *earliest))
                earliest = sender.texts.front().first;
        }
        return earliest;
    }

    // The next text in turn, with its sender. A broken invariant when empty().
    std::pair<ServerEvent::ClientMessage, Sender*> pop() {
        auto next = senders_.end();
        for (auto it = senders_.begin(); it != senders_.end(); ++it) {
            const Sender& s = it->second;
            if (s.texts.empty()) continue;
            if (next == senders_.end() || s.start < next->second.start ||
                (s.start == next->second.start && s.arrival < next->second.arrival)) {
                next = it;
            }
        }
        if (next == senders_.end()) broken_invariant("no player text waits to be served");
        return take_front(next->second);
    }

    // The next text of one player, with its sender; nothing when none waits.
    std::optional<std::pair<ServerEvent::ClientMessage, Sender*>> pop_from(const Uuid& id) {
        auto it = senders_.find(id);
        if (it == senders_.end() || it->second.texts.empty()) return std::nullopt;
        return take_front(it->second);
    }

    // The player's record; nothing when the player has none.
    Record* find(const Uuid& id) {
        auto it = senders_.find(id);
        return it == senders_.end() ? nullptr : &it->second.record;
    }
    // The player's record, made for it when it has none.
    Record& record(const Uuid& id) { return senders_[id].record; }

    // Drops the player's waiting texts (with what they hold); how many there were.
    std::size_t discard(const Uuid& id) {
        auto it = senders_.find(id);
        if (it == senders_.end() || it->second.texts.empty()) return 0;
        const std::size_t count = it->second.texts.size();
        it->second.texts.clear();
        --waiting_;
        return count;
    }

    // Drops the player's record when nothing of it waits, and hands it back.
    std::optional<Record> forget_if_idle(const Uuid& id) {
        auto it = senders_.find(id);
        if (it == senders_.end() || !it->second.texts.empty()) return std::nullopt;
        Record record = std::move(it->second.record);
        senders_.erase(it);
        return record;
    }

    // Drops the record of every player with nothing waiting for which `done(id, record)` is true.
    template <class F>
    void forget_idle_if(F&& done) {
        for (auto it = senders_.begin(); it != senders_.end();) {
            if (it->second.texts.empty() && done(it->first, it->second.record)) {
                it = senders_.erase(it);
            } else {
                ++it;
            }
        }
    }

    template <class F>
    void for_each(F&& visit) {
        for (auto& [id, sender] : senders_)
            visit(id, sender.record);
    }

private:
    std::pair<ServerEvent::ClientMessage, Sender*> take_front(Sender& sender) {
        ServerEvent::ClientMessage message = std::move(sender.texts.front().second);
        sender.texts.pop_front();
        clock_ = sender.start;
        sender.start += message.text.size() + kTextWeight;
        if (sender.texts.empty()) {
            --waiting_;
        } else {
            sender.arrival = ++arrivals_;
        }
        return {std::move(message), &sender};
    }

    std::unordered_map<Uuid, Sender> senders_;
    std::uint64_t clock_ = 0;    // where the text served last stood in turn
    std::uint64_t arrivals_ = 0; // for the order among equals
    std::size_t waiting_ = 0;    // players with texts waiting
};

} // namespace quarvane::server
