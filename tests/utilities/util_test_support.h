/*
 * Test helpers that capture what utility networks emit. UpdateLog hands out a sink callback that
 * appends each UtilUpdate in arrival order, and ats() and totals() pick out the UtilNetworkAt and
 * UtilNetworkUpdate alternatives in that same order. RecordingRechecks keeps every tile passed to
 * queue_rechecks, duplicates included. Console gives networks a temporary FILE to print into, and
 * text() reads it back whole.
 */
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/utilities/utilities_world.h"

namespace quarvane::test {

// Records every update the networks send, in order.
struct UpdateLog {
    std::vector<UtilUpdate> updates;

    // The callback captures this, so the log must outlive every holder of the sink it returns.
    UtilUpdateSink sink() {
        return [this](const UtilUpdate& u) { updates.push_back(u); };
    }
    std::vector<UtilNetworkAt> ats() const {
        std::vector<UtilNetworkAt> out;
        for (const auto& u : updates) {
            if (auto* a = std::get_if<UtilNetworkAt>(&u)) {
                out.push_back(*a);
            }
        }
        return out;
    }
    std::vector<UtilNetworkUpdate> totals() const {
        std::vector<UtilNetworkUpdate> out;
        for (const auto& u : updates) {
            if (auto* a = std::get_if<UtilNetworkUpdate>(&u)) {
                out.push_back(*a);
            }
        }
        return out;
    }
    void clear() { updates.clear(); }
};

// Records the tiles at which rechecks were asked for.
struct RecordingRechecks final : RecheckContext {
    std::vector<TilePos> tiles;
    void queue_rechecks(TilePos t) override { tiles.push_back(t); }
    // Collapses repeated tiles; tiles itself keeps both their order and their count.
    std::unordered_set<TilePos> distinct() const { return {tiles.begin(), tiles.end()}; }
};

// Captures what the networks print.
struct Console {
    std::FILE* file = std::tmpfile();
    ~Console() { std::fclose(file); }
    // Flushes and rewinds first, so everything written so far is read from the start.
    std::string text() {
        std::fflush(file);
        std::rewind(file);
        std::string out;
        char buf[256];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) {
            out.append(buf, n);
        }
        return out;
    }
};

} // namespace quarvane::test
