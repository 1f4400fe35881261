/*
 * Tracks the conduit networks of one utility. Edge-adjacent conduits share a network; a provider
 * adds its amount to the capacity of the network whose conduit covers its tile; each consumer
 * draws from the nearest conduit within reach. Networks live in reusable slots holding an
 * allocated id, a tile count, a capacity and a usage that is kept equal to what connected
 * consumers are supplied. Conduit, provider and consumer changes merge, split, resupply or shed
 * load, and each change to a network's totals or a tile's network goes out through sink_.
 */
#include "core/utilities/util_network_set.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/broken_invariant.h"
#include "core/base/log_line.h"
#include "core/utilities/checked_math.h"
#include "core/utilities/reach.h"

namespace quarvane {

namespace {

// Formats a tile for invariant messages and the split log line.
std::string debug_tile(TilePos t) {
    return fmt::format("TilePos {{ x: {}, y: {} }}", t.x, t.y);
}

} // namespace

UtilNetworkSet::UtilNetworkSet(UtilId util, UtilUpdateSink sink)
    : util_(util), sink_(std::move(sink)), allocator_(IndexManager::create()) {}

// ---------------------------------------------------------------------------------------------------
// Internal helpers

UtilNetworkSet::Network& UtilNetworkSet::net(std::uint32_t slot) {
    // A slot is valid only while it is in range and occupied, since dropped networks leave an
    // empty optional behind.
    if (slot >= networks_.size() || !networks_[slot]) {
        broken_invariant(fmt::format("{} network slot {} does not exist", util_id_name(util_), slot));
    }
    return *networks_[slot];
}

UtilNetworkSet::Conduit& UtilNetworkSet::conduit(TilePos t) {
    auto it = conduits_.find(t);
    if (it == conduits_.end()) {
        broken_invariant(fmt::format("{} conduit missing at {}", util_id_name(util_), debug_tile(t)));
    }
    return it->second;
}

UtilConsumer& UtilNetworkSet::consumer(TilePos t) {
    auto it = consumers_.find(t);
    if (it == consumers_.end()) {
        broken_invariant(fmt::format("{} consumer missing at {}", util_id_name(util_), debug_tile(t)));
    }
    return it->second;
}

// The most recently freed slot is reused before the vector grows. The network is announced at
// once, so listeners know its id before any tile is reported on it.
std::uint32_t UtilNetworkSet::new_network() {
    Network n{allocator_->allocate(), 0, 0, 0};
    std::uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
        networks_[slot].emplace(std::move(n));
    } else {
        slot = static_cast<std::uint32_t>(networks_.size());
        networks_.emplace_back(std::move(n));
    }
    announce(slot);
    return slot;
}

// Resetting the optional destroys the NetworkId, whose destructor returns the id to the allocator.
void UtilNetworkSet::drop_if_empty(std::uint32_t slot) {
    if (net(slot).tiles == 0) {
        networks_[slot].reset(); // gives the id back to the allocator
        free_slots_.push_back(slot);
    }
}

// The old network's count drops, but the network is not freed here even at zero tiles; the caller
// drops it. The tile is reported with its new network id.
void UtilNetworkSet::move_tile(Conduit& c, TilePos t, std::uint32_t to) {
    if (c.network != no_slot) {
        --net(c.network).tiles;
    }
    c.network = to;
    ++net(to).tiles;
    send_at(t, net(to).id.value());
}

void UtilNetworkSet::announce(std::uint32_t slot) {
    const Network& n = net(slot);
    sink_(UtilNetworkUpdate{util_, n.id.value(), n.capacity, n.usage});
}

void UtilNetworkSet::send_at(TilePos t, std::optional<std::uint64_t> id) {
    sink_(UtilNetworkAt{t, util_, id});
}

void UtilNetworkSet::set_capacity(std::uint32_t slot, std::uint64_t capacity) {
    net(slot).capacity = capacity;
    announce(slot);
}

// Each walk stamps the conduits it visits with a fresh value instead of keeping a visited set.
// When the counter wraps to 0, every stamp is reset so an old stamp cannot equal a reused value,
// and counting restarts at 1, so 0 is never handed out.
std::uint32_t UtilNetworkSet::next_mark() const {
    if (++mark_ == 0) {
        for (auto& [t, c] : conduits_) {
            c.mark = 0;
        }
        mark_ = 1;
    }
    return mark_;
}

// ---------------------------------------------------------------------------------------------------
// Questions

std::optional<NetworkTotals> UtilNetworkSet::network_at(TilePos t) const {
    auto it = conduits_.find(t);
    if (it == conduits_.end()) {
        return std::nullopt;
    }
    const Network& n = *networks_[it->second.network];
    return NetworkTotals{n.id.value(), n.capacity, n.usage};
}

std::optional<std::uint64_t> UtilNetworkSet::provider_at(TilePos t) const {
    auto it = providers_.find(t);
    if (it == providers_.end()) {
        return std::nullopt;
    }
    return it->second;
}

const UtilConsumer* UtilNetworkSet::consumer_at(TilePos t) const {
    auto it = consumers_.find(t);
    return it == consumers_.end() ? nullptr : &it->second;
}

// Offsets are tried nearest first in reach_list's fixed order, starting with the tile itself, so
// ties always resolve the same way.
std::optional<TilePos> UtilNetworkSet::nearest_conduit(TilePos t) const {
    for (ReachOffset o : reach_list) {
        TilePos r = reach_tile(t, o);
        if (conduits_.contains(r)) {
            return r;
        }
    }
    return std::nullopt;
}

// Breadth-first walk over edge-adjacent conduits, with `out` doubling as the queue. The result
// starts with `start` and is empty if `start` is not a conduit.
std::vector<TilePos> UtilNetworkSet::connected_conduits(TilePos start) const {
    std::vector<TilePos> out;
    auto first = conduits_.find(start);
    if (first == conduits_.end()) {
        return out;
    }
    const std::uint32_t mark = next_mark();
    first->second.mark = mark;
    out.push_back(start);
    for (std::size_t head = 0; head < out.size(); ++head) {
        for (TilePos nb : edge_neighbours(out[head])) {
            auto it = conduits_.find(nb);
            if (it != conduits_.end() && it->second.mark != mark) {
                it->second.mark = mark;
                out.push_back(nb);
            }
        }
    }
    return out;
}

bool UtilNetworkSet::reaches(TilePos from, TilePos to) const {
    auto first = conduits_.find(from);
    if (first == conduits_.end()) {
        return false;
    }
    if (from == to) {
        return true;
    }
    // A tile is stamped when it is queued, so no tile is queued twice, and the walk stops as soon
    // as `to` is found.
    const std::uint32_t mark = next_mark();
    first->second.mark = mark;
    std::vector<TilePos> queue{from};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        for (TilePos nb : edge_neighbours(queue[head])) {
            auto it = conduits_.find(nb);
            if (it != conduits_.end() && it->second.mark != mark) {
                if (nb == to) {
                    return true;
                }
                it->second.mark = mark;
                queue.push_back(nb);
            }
        }
    }
    return false;
}

std::vector<TilePos> UtilNetworkSet::consumers_connected_at(TilePos t) const {
    auto it = conduits_.find(t);
    if (it == conduits_.end()) {
        return {};
    }
    return it->second.consumers;
}

std::vector<TilePos> UtilNetworkSet::consumers_connected_to(const std::vector<TilePos>& tiles) const {
    // A consumer is connected through exactly one conduit, so the lists never overlap.
    std::vector<TilePos> out;
    for (TilePos t : tiles) {
        auto it = conduits_.find(t);
        if (it != conduits_.end()) {
            out.insert(out.end(), it->second.consumers.begin(), it->second.consumers.end());
        }
    }
    return out;
}

bool UtilNetworkSet::same_network(TilePos a, TilePos b) const {
    auto ia = conduits_.find(a);
    auto ib = conduits_.find(b);
    return ia != conduits_.end() && ib != conduits_.end() && ia->second.network == ib->second.network;
}

std::uint64_t UtilNetworkSet::spare_capacity_at(TilePos t) const {
    auto c = nearest_conduit(t);
    if (!c) {
        return 0;
    }
    const Network& n = *networks_[conduits_.at(*c).network];
    return n.capacity - n.usage;
}

// ---------------------------------------------------------------------------------------------------
// Consumers and supply

void UtilNetworkSet::supply_consumer(TilePos t) {
    // The consumer must not already be connected. With no conduit in reach it stays unconnected
    // and keeps its supply. Otherwise it is linked even if the grant is 0, and the grant is the
    // smaller of its unmet need and the network's spare. Example: need 10, supplied 0, capacity 8,
    // usage 5 gives a grant of 3, so supplied becomes 3 and usage 8.
    UtilConsumer& rec = consumer(t);
    if (rec.connection) {
        broken_invariant(
            fmt::format("{} consumer at {} is already connected", util_id_name(util_), debug_tile(t)));
    }
    auto c = nearest_conduit(t);
    if (!c) {
        return;
    }
    Conduit& cd = conduit(*c);
    Network& n = net(cd.network);
    const std::uint64_t grant = std::min(checked_sub(rec.need, rec.supplied, "consumer need"),
                                         checked_sub(n.capacity, n.usage, "network spare"));
    rec.connection = *c;
    cd.consumers.push_back(t);
    rec.supplied += grant;
    n.usage += grant;
    announce(cd.network);
}

std::optional<TilePos> UtilNetworkSet::disconnect_consumer(TilePos t) {
    UtilConsumer& rec = consumer(t);
    // The whole share goes back to the network and supplied is reset to 0. The consumer is removed
    // from its conduit by swapping it with the last entry, so that list's order is not kept.
    std::optional<TilePos> old = std::exchange(rec.connection, std::nullopt);
    if (old) {
        Conduit& cd = conduit(*old);
        Network& n = net(cd.network);
        n.usage = checked_sub(n.usage, rec.supplied, "network usage");
        announce(cd.network);
        rec.supplied = 0;
        auto pos = std::find(cd.consumers.begin(), cd.consumers.end(), t);
        if (pos == cd.consumers.end()) {
            broken_invariant(fmt::format("{} consumer at {} missing from its conduit", util_id_name(util_),
                                         debug_tile(t)));
        }
        *pos = cd.consumers.back();
        cd.consumers.pop_back();
    }
    return old;
}

// Consumers are topped up in walk order: conduits breadth first, then each conduit's own list.
// Example: capacity 10 and usage 6, with consumers short 3 and 4, gives the first 3 (usage 9) and
// the second 1 (usage 10), and the early return skips rechecks. Only a network with spare left
// after this asks for rechecks.
void UtilNetworkSet::resupply_network(TilePos t, RecheckContext& rechecks) {
    auto it = conduits_.find(t);
    if (it == conduits_.end()) {
        return;
    }
    const std::uint32_t slot = it->second.network;
    const std::vector<TilePos> tiles = connected_conduits(t);
    for (TilePos c : consumers_connected_to(tiles)) {
        UtilConsumer& rec = consumer(c);
        Network& n = net(slot);
        const std::uint64_t grant = std::min(checked_sub(rec.need, rec.supplied, "consumer need"),
                                             checked_sub(n.capacity, n.usage, "network spare"));
        rec.supplied += grant;
        n.usage += grant;
        announce(slot);
        if (n.usage >= n.capacity) {
            return; // nothing left to offer zone growth
        }
    }
    queue_rechecks_within_reach(tiles, rechecks);
}

void UtilNetworkSet::queue_rechecks_within_reach(const std::vector<TilePos>& tiles,
                                                 RecheckContext& rechecks) {
    if (tiles.empty()) {
        return;
    }
    // The reach circles of neighbouring conduits overlap heavily; gather the distinct tiles first. A
    // compact network uses a bitmap over its bounding box, a sprawling one a hash set.
    std::int64_t min_x = tiles[0].x, max_x = tiles[0].x, min_y = tiles[0].y, max_y = tiles[0].y;
    for (TilePos t : tiles) {
        min_x = std::min<std::int64_t>(min_x, t.x);
        max_x = std::max<std::int64_t>(max_x, t.x);
        min_y = std::min<std::int64_t>(min_y, t.y);
        max_y = std::max<std::int64_t>(max_y, t.y);
    }
    const std::int64_t width = max_x - min_x + 1 + 2 * reach_radius;
    const std::int64_t height = max_y - min_y + 1 + 2 * reach_radius;
    // reach_marks bounds the number of distinct tiles, since each conduit marks 29 offsets.
    const std::int64_t reach_marks = static_cast<std::int64_t>(tiles.size()) * std::ssize(reach_list);
    // Both sides stay below 2^32 + 7, so the product is checked for size before it can overflow.
    const bool compact = width <= (std::int64_t{1} << 24) && height <= (std::int64_t{1} << 24) &&
                         width * height <= 4 * reach_marks + 4096;
    if (compact) {
        const std::int64_t area = width * height;
        std::vector<std::uint8_t> seen(static_cast<std::size_t>(area), 0);
        const std::int64_t ox = min_x - reach_radius, oy = min_y - reach_radius;
        for (TilePos t : tiles) {
            // Row-major index of the tile within the padded box. Offsets of up to ±3 stay inside
            // because the margin is 3 on every side.
            const std::int64_t base = (t.y - oy) * width + (t.x - ox);
            for (ReachOffset o : reach_list) {
                seen[static_cast<std::size_t>(base + o.dy * width + o.dx)] = 1;
            }
        }
        // The bitmap queues tiles row by row; the hash set below queues them in its own iteration
        // order.
        for (std::int64_t row = 0; row < height; ++row) {
            for (std::int64_t col = 0; col < width; ++col) {
                if (seen[static_cast<std::size_t>(row * width + col)]) {
                    // Coordinates stay within the 32-bit range: the box is built from real tiles, and
                    // the margin wraps exactly as wrapped_offset does.
                    rechecks.queue_rechecks(wrapped_offset(
                        TilePos{static_cast<std::int32_t>(min_x), static_cast<std::int32_t>(min_y)},
                        static_cast<std::int32_t>(col - reach_radius),
                        static_cast<std::int32_t>(row - reach_radius)));
                }
            }
        }
    } else {
        std::unordered_set<TilePos> seen;
        seen.reserve(static_cast<std::size_t>(reach_marks));
        for (TilePos t : tiles) {
            for (ReachOffset o : reach_list) {
                seen.insert(reach_tile(t, o));
            }
        }
        for (TilePos r : seen) {
            rechecks.queue_rechecks(r);
        }
    }
}

// Walks the network's consumers in breadth order, cutting each by the smaller of the remaining
// excess and its supply, until usage is back within capacity. Only consumers fully supplied before
// their cut are added to `affected`. Example: capacity 5 and usage 8; the first consumer (need 2,
// supplied 2) is cut by 2, so usage is 6 and it is affected; the second (need 6, supplied 4) is
// cut by 1, so usage is 5 and it is not added.
void UtilNetworkSet::shed_load(TilePos t, std::vector<TilePos>& affected) {
    auto it = conduits_.find(t);
    if (it == conduits_.end()) {
        return;
    }
    const std::uint32_t slot = it->second.network;
    for (TilePos c : consumers_connected_to(connected_conduits(t))) {
        Network& n = net(slot);
        if (n.usage <= n.capacity) {
            break;
        }
        UtilConsumer& rec = consumer(c);
        const std::uint64_t cut = std::min(n.usage - n.capacity, rec.supplied);
        n.usage -= cut;
        announce(slot);
        if (rec.supplied >= rec.need) {
            affected.push_back(c);
        }
        rec.supplied -= cut;
    }
}

void UtilNetworkSet::add_consumer(TilePos t, std::uint64_t need) {
    if (consumers_.contains(t)) {
        // A record left behind by a building that was not removed: take its share back from its
        // network first so that the network's usage stays the sum of what its consumers receive.
        disconnect_consumer(t);
    }
    // The record starts unsupplied and unconnected, then tries to connect.
    consumers_[t] = UtilConsumer{need, 0, std::nullopt};
    supply_consumer(t);
}

void UtilNetworkSet::remove_consumer(TilePos t, RecheckContext& rechecks) {
    // The consumer is disconnected before its record is erased, and the share it freed is then
    // offered to the rest of its old network.
    std::optional<TilePos> c = disconnect_consumer(t);
    consumers_.erase(t);
    if (c) {
        resupply_network(*c, rechecks);
    }
}

// ---------------------------------------------------------------------------------------------------
// Providers

void UtilNetworkSet::add_provider(TilePos t, std::uint64_t amount, RecheckContext& rechecks) {
    // A provider counts toward a capacity only while a conduit covers its tile; until then
    // place_conduit adds it when one is built there.
    providers_[t] = amount;
    auto it = conduits_.find(t);
    if (it != conduits_.end()) {
        const std::uint32_t slot = it->second.network;
        Network& n = net(slot);
        n.capacity = checked_add(n.capacity, amount, "network capacity");
        announce(slot);
        resupply_network(t, rechecks);
    }
}

void UtilNetworkSet::remove_provider(TilePos t, std::vector<TilePos>& affected) {
    auto p = providers_.find(t);
    if (p == providers_.end()) {
        broken_invariant(fmt::format("{} provider missing at {}", util_id_name(util_), debug_tile(t)));
    }
    const std::uint64_t amount = p->second;
    providers_.erase(p);
    auto it = conduits_.find(t);
    if (it != conduits_.end()) {
        const std::uint32_t slot = it->second.network;
        Network& n = net(slot);
        n.capacity = checked_sub(n.capacity, amount, "network capacity");
        announce(slot);
        // shed_load does nothing when usage still fits the reduced capacity.
        shed_load(t, affected);
    }
}

// ---------------------------------------------------------------------------------------------------
// Conduits

void UtilNetworkSet::merge_into(std::uint32_t target, TilePos from_tile) {
    // Every conduit of the other network is moved first, then its totals are added. Example: a
    // target with capacity 5 and usage 3 absorbing capacity 4 and usage 4 ends with 9 and 7. The
    // absorbed slot now has zero tiles, so it is freed.
    const std::uint32_t absorbed = conduit(from_tile).network;
    for (TilePos t : connected_conduits(from_tile)) {
        move_tile(conduits_.at(t), t, target);
    }
    Network& n = net(target);
    const Network& k = net(absorbed);
    n.capacity = checked_add(n.capacity, k.capacity, "network capacity");
    announce(target);
    n.usage = checked_add(n.usage, k.usage, "network usage");
    announce(target);
    drop_if_empty(absorbed);
}

void UtilNetworkSet::place_conduit(TilePos t, RecheckContext& rechecks) {
    if (conduits_.contains(t)) {
        return;
    }
    std::uint32_t target = no_slot;
    // The tile joins the network of the first neighbour found (left, up, right, down), and any
    // other neighbouring network is merged into it. A later neighbour on an already merged network
    // now carries the target slot, so each network is merged only once.
    for (TilePos nb : edge_neighbours(t)) {
        auto it = conduits_.find(nb);
        if (it == conduits_.end()) {
            continue;
        }
        if (target == no_slot) {
            target = it->second.network;
        } else if (it->second.network != target) {
            merge_into(target, nb);
        }
    }
    if (target == no_slot) {
        target = new_network();
    }
    Conduit& c = conduits_[t];
    c.network = target;
    ++net(target).tiles;

    if (auto p = providers_.find(t); p != providers_.end()) {
        Network& n = net(target);
        n.capacity = checked_add(n.capacity, p->second, "network capacity");
        announce(target);
    }
    // Only consumers not yet connected are linked. nearest_conduit may pick another conduit in
    // reach rather than this one.
    for (ReachOffset o : reach_list) {
        TilePos r = reach_tile(t, o);
        auto rec = consumers_.find(r);
        if (rec != consumers_.end() && !rec->second.connection) {
            supply_consumer(r);
        }
    }
    // Resupply tops up consumers that are short and may queue rechecks. The tile's own network
    // report is sent last.
    resupply_network(t, rechecks);
    send_at(t, net(target).id.value());
}

std::vector<TilePos> UtilNetworkSet::remove_conduit(TilePos t, RecheckContext& rechecks) {
    std::vector<TilePos> affected;
    auto it = conduits_.find(t);
    if (it == conduits_.end()) {
        return affected;
    }
    // A copy is taken because disconnect_consumer edits the conduit's list.
    const std::vector<TilePos> cut_off = it->second.consumers;
    for (TilePos c : cut_off) {
        disconnect_consumer(c);
    }
    const std::uint32_t removed_net = conduit(t).network;
    if (auto p = providers_.find(t); p != providers_.end()) {
        Network& n = net(removed_net);
        n.capacity = checked_sub(n.capacity, p->second, "network capacity");
        announce(removed_net);
        if (n.usage > n.capacity) {
            shed_load(t, affected);
        }
    }
    // The network stays alive until the end of the operation even if this was its last tile.
    --net(removed_net).tiles;
    conduits_.erase(t);

    // Now that the tile is erased, each cut-off consumer reconnects to another conduit in reach if
    // one exists. Any that remain short of their need are affected.
    for (TilePos c : cut_off) {
        supply_consumer(c);
        const UtilConsumer& rec = consumer(c);
        if (rec.supplied < rec.need) {
            affected.push_back(c);
        }
    }

    // Removing the tile can split its network. Each of the six pairs of neighbours that share a
    // network but no longer reach each other causes a split. After one split, pairs across it no
    // longer share a network and are skipped.
    const std::array<TilePos, 4> nbs = edge_neighbours(t);
    static constexpr std::array<std::pair<int, int>, 6> pairs{
        {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}};
    for (auto [ia, ib] : pairs) {
        const TilePos a = nbs[ia];
        const TilePos b = nbs[ib];
        if (!same_network(a, b) || reaches(a, b)) {
            continue;
        }
        print_line(console_, fmt::format("Splitting {} from {}\n", debug_tile(a), debug_tile(b)));
        const std::uint32_t old_slot = conduit(a).network;
        // This cannot underflow, because any overload was already shed above.
        const std::uint64_t spare_before =
            checked_sub(net(old_slot).capacity, net(old_slot).usage, "network spare");
        const std::uint32_t new_slot = new_network();
        // b's whole component moves to the new network and carries its consumers' supply and its
        // providers' capacity with it.
        for (TilePos moved : connected_conduits(b)) {
            Conduit& c = conduits_.at(moved);
            move_tile(c, moved, new_slot);
            for (TilePos cons : c.consumers) {
                const std::uint64_t s = consumer(cons).supplied;
                Network& nn = net(new_slot);
                nn.usage = checked_add(nn.usage, s, "network usage");
                announce(new_slot);
                Network& on = net(old_slot);
                on.usage = checked_sub(on.usage, s, "network usage");
                announce(old_slot);
            }
            if (auto p = providers_.find(moved); p != providers_.end()) {
                set_capacity(new_slot, checked_add(net(new_slot).capacity, p->second, "network capacity"));
                set_capacity(old_slot, checked_sub(net(old_slot).capacity, p->second, "network capacity"));
            }
        }
        // A side that is overloaded sheds load. A side with more spare than the whole network had
        // is resupplied. Example: before, capacity 10 and usage 7 (spare 3). The new side with
        // capacity 6 and usage 2 (spare 4) is resupplied; the old side with capacity 4 and usage 5
        // sheds.
        for (auto [slot, tile] : {std::pair{new_slot, b}, std::pair{old_slot, a}}) {
            const Network& n = net(slot);
            if (n.capacity < n.usage) {
                shed_load(tile, affected);
            } else if (n.capacity - n.usage > spare_before) {
                resupply_network(tile, rechecks);
            }
        }
    }

    send_at(t, std::nullopt);
    // The removed tile's network was kept alive until here so that net(removed_net) stayed valid
    // above. Its slot is freed only if it has no tiles left.
    drop_if_empty(removed_net);
    return affected;
}

} // namespace quarvane
