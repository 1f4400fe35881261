/*
 * Reads a transit lot's text grids and checks their shape. The connectivity grid interleaves edges
 * with tiles: odd rows carry vertical edges at even positions, and even rows carry horizontal
 * edges at odd positions. The parse functions pull each set out as a flat flag list in reading
 * order, while the transfer grid has one character per tile.
 */
#include "core/protos/transit_lot_def.h"

#include <fmt/format.h>

namespace quarvane {
namespace {

// Calls f(position, is_char) for every code point of a row, where is_char(c) tells whether the code
// point is the ASCII character c. Grid positions count code points, not bytes; any byte that is not a
// UTF-8 continuation byte starts a code point, so even broken text never reads out of range.
template <typename F>
void for_each_code_point(const std::string& row, F&& f) {
    std::size_t pos = 0;
    for (unsigned char b : row) {
        // Continuation bytes add no position, and a non-ASCII code point is reported as 0, which
        // matches neither '1' nor 'X': "1é1" gives positions 0, 1, 2 with '1', 0, '1'.
        if ((b & 0xC0) == 0x80) continue;
        f(pos, static_cast<char>(b < 0x80 ? b : 0));
        ++pos;
    }
}

std::size_t code_points(const std::string& row) {
    std::size_t n = 0;
    for (unsigned char b : row)
        n += (b & 0xC0) != 0x80;
    return n;
}

// Positions start..end of the rows start, start+2, ... with the given parity, '1' meaning open.
std::vector<bool> parse_grid(const std::vector<std::string>& rows, std::size_t first_row,
                             std::size_t first_pos, std::size_t reserve) {
    std::vector<bool> out;
    out.reserve(reserve);
    for (std::size_t r = first_row; r < rows.size(); r += 2) {
        for_each_code_point(rows[r], [&](std::size_t pos, char c) {
            if (pos % 2 == first_pos) out.push_back(c == '1');
        });
    }
    return out;
}

} // namespace

std::vector<bool> parse_connectivity_columns(const TransitLotThru& layer, Footprint footprint) {
    const std::size_t w = footprint[0], h = footprint[1];
    // For footprint [2, 1] (3 rows of 5), columns take row 1 at positions 0, 2 and 4, giving
    // (w+1)*h = 3 flags, and rows take rows 0 and 2 at positions 1 and 3, giving w*(h+1) = 4.
    return parse_grid(layer.connectivity, 1, 0, (w + 1) * h);
}

std::vector<bool> parse_connectivity_rows(const TransitLotThru& layer, Footprint footprint) {
    const std::size_t w = footprint[0], h = footprint[1];
    return parse_grid(layer.connectivity, 0, 1, w * (h + 1));
}

std::vector<bool> parse_transfer_points(const TransitLotTransfer& transfer, Footprint footprint) {
    std::vector<bool> out;
    out.reserve(std::size_t{footprint[0]} * footprint[1]);
    for (const auto& row : transfer.points) {
        // Every code point yields one flag, so the rows' lengths, not the footprint, decide how
        // many flags there are.
        for_each_code_point(row, [&](std::size_t, char c) { out.push_back(c == 'X'); });
    }
    return out;
}

std::vector<std::string> gen_conn_all_open(Footprint footprint) {
    const std::size_t cols = 2 * std::size_t{footprint[0]} + 1, rows = 2 * std::size_t{footprint[1]} + 1;
    std::vector<std::string> grid(rows, std::string(cols, ' '));
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            // Odd r+c are exactly the edge positions; corners (both even) and tile centres (both
            // odd) stay blank. For [1, 1] the rows are " 1 ", "1 1", " 1 ".
            if ((r + c) % 2 == 1) grid[r][c] = '1';
        }
    }
    return grid;
}

TransitLotThru TransitLotThru::default_for_footprint(Footprint footprint) {
    return TransitLotThru{
        .modes = {TransitMode::GroundWalk, TransitMode::GroundPushcart},
        .connectivity = gen_conn_all_open(footprint),
        .speed_mul = 1.0,
        .each_tile_limit = std::nullopt,
    };
}

namespace {

std::optional<std::string> grid_shape_error(const std::vector<std::string>& rows, std::size_t want_rows,
                                            std::size_t want_cols, std::string_view what, Footprint fp) {
    // The row count is checked before any row's width, and only the first mismatch is described.
    if (rows.size() != want_rows) {
        return fmt::format("{} has {} rows, expected {} for footprint [{}, {}]", what, rows.size(), want_rows,
                           fp[0], fp[1]);
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t n = code_points(rows[r]);
        if (n != want_cols) {
            return fmt::format("row {} of {} has {} characters, expected {} for footprint [{}, {}]", r, what,
                               n, want_cols, fp[0], fp[1]);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> transit_lot_shape_error(const TransitLotDef& lot, Footprint footprint) {
    const std::size_t w = footprint[0], h = footprint[1];
    // Thru layers are checked before transfers, and the indices in the message count from 0.
    for (std::size_t i = 0; i < lot.thru.size(); ++i) {
        auto what = fmt::format("the connectivity grid of thru layer {}", i);
        if (auto e = grid_shape_error(lot.thru[i].connectivity, 2 * h + 1, 2 * w + 1, what, footprint))
            return e;
    }
    for (std::size_t i = 0; i < lot.transfers.size(); ++i) {
        auto what = fmt::format("the points grid of transfer {}", i);
        if (auto e = grid_shape_error(lot.transfers[i].points, h, w, what, footprint)) return e;
    }
    return std::nullopt;
}

} // namespace quarvane
