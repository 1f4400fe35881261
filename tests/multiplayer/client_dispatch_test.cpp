/*
 * Checks how dispatch_game_msg_to_client decodes one JSON frame and hands what it carries to one
 * of three channels: simulation output, overlay info updates or front events. Destinations builds
 * the three sender and receiver pairs, plus a prototype table holding only the mill that
 * PlaceBuilding frames name. It can drain each receiver after a dispatch. The tests pin each frame
 * to a single destination, check that payloads arrive whole, and cover the printing of meta and
 * undecodable frames. They also show that an unknown prototype is skipped and that dispatch
 * returns false once a needed receiver is gone.
 */
#include "core/multiplayer/client_dispatch.h"
#include "core/multiplayer/game_msg.h"

#include "tests/multiplayer/wire_cases.h"
#include "tests/saves/city_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarvane::multiplayer {
namespace {

using front_state::FrontEvent;
using ::testing::HasSubstr;
using O = sim::SimOutputMsg;

// The three destinations of a player's game, with what reached each.
struct Destinations {
    // The receivers are optional so that a test can reset one and close that destination.
    std::optional<Receiver<sim::SimOutputMsg>> sim_rx;
    std::optional<Receiver<sim::InfoUpdate>> info_rx;
    std::optional<Receiver<FrontEvent>> event_rx;
    Sender<sim::SimOutputMsg> sim_tx;
    Sender<sim::InfoUpdate> info_tx;
    Sender<FrontEvent> event_tx;
    // PlaceBuilding frames resolve their prototype names against this table.
    AllProtos protos;

    static Destinations make() {
        auto [sim_tx, sim_rx] = make_channel<sim::SimOutputMsg>();
        auto [info_tx, info_rx] = make_channel<sim::InfoUpdate>();
        auto [event_tx, event_rx] = make_channel<FrontEvent>();
        // The aggregate is initialized in field order, so the receivers come first, then the
        // senders, then the empty table.
        Destinations d{std::move(sim_rx),
                       std::move(info_rx),
                       std::move(event_rx),
                       std::move(sim_tx),
                       std::move(info_tx),
                       std::move(event_tx),
                       {}};
        auto mill = std::make_shared<BldgProto>();
        mill->name = "industrial/mill.bldg.json";
        d.protos.by_name.emplace(mill->name, mill);
        d.protos.protos.push_back(mill);
        return d;
    }
    bool dispatch(std::string_view text) {
        return dispatch_game_msg_to_client(text, protos, sim_tx, info_tx, event_tx);
    }

    // try_recv does not block, so drain returns as soon as a receiver is empty.
    template <class T>
    static std::vector<T> drain(Receiver<T>& rx) {
        std::vector<T> out;
        while (auto v = rx.try_recv())
            out.push_back(std::move(*v));
        return out;
    }
};

// Where one frame went: the tag of the simulation output, of the front event, or whether an overlay
// update arrived. Each frame goes to exactly one place.
struct Route {
    const char* text;
    // This is the index of the alternative held in SimOutputMsg's value.
    int sim_output;  // -1: none
    // This is the FrontEvent's tag value.
    int front_event; // -1: none
    bool info_update;
};

// Every frame decodes with nothing printed, and exactly the destination in its route gets one
// item. KeepAlivePulse reaches none. The Queried answers inside SimUpdate go to front events, not
// to simulation output.
TEST(ClientDispatch, EachVariantReachesItsDestination) {
    auto d = Destinations::make();
    const Route routes[] = {
        {R"("KeepAlivePulse")", -1, -1, false},
        {R"({"SimUpdate":{"PlaceBuilding":["industrial/mill.bldg.json",{"x":1,"y":2},3,true,false]}})", 0, -1,
         false},
        {R"({"SimUpdate":{"AbandonState":[{"x":1,"y":2},true]}})", 1, -1, false},
        {R"({"SimUpdate":"FreezeAbandons"})", 8, -1, false},
        {R"({"SimUpdate":"ThawAbandons"})", 9, -1, false},
        {R"({"SimUpdate":{"QueriedEconInfo":[[1,2],[[],[],0]]}})", -1, 6, false},
        {R"({"SimUpdate":{"QueriedTrafficInfo":[[1,2],[1,0,0,0,0,0,0,0,0]]}})", -1, 7, false},
        {R"({"SimUpdate":{"QueriedUtilInfo":[[1,2],[{},{}]]}})", -1, 8, false},
        {R"({"SimUpdate":{"QueriedPathsThru":[[1,2],[[],[]]]}})", -1, 9, false},
        {R"({"SimUpdate":{"QueriedPathsEnd":[[1,2],[[],[]]]}})", -1, 10, false},
        {R"({"SimUpdate":{"QueriedReachable":[[1,2],"Passenger",[[]]]}})", -1, 11, false},
        {R"({"SimUpdate":{"QueriedReachable":[[1,2],"Freight",[[]]]}})", -1, 12, false},
        {R"({"InfoUpdate":{"Pollution":[{"x":3,"y":-4},-12]}})", -1, -1, true},
        {R"({"Replication":{"TreasuryBalanceUpdate":-3}})", -1, 3, false},
        {R"({"InitialFront":{"zones":[],"player_placed_buildings":[],"sim_placed_buildings":[],"conduits":{},)"
         R"("treasury_balance":5,"seed":[]}})",
         -1, 1, false},
    };
    for (const Route& r : routes) {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(d.dispatch(r.text)) << r.text;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << r.text;
        auto outputs = Destinations::drain(*d.sim_rx);
        auto events = Destinations::drain(*d.event_rx);
        auto infos = Destinations::drain(*d.info_rx);
        // These are ASSERTs, so the [0] reads below happen only when exactly one item arrived.
        ASSERT_EQ(outputs.size(), r.sim_output >= 0 ? 1u : 0u) << r.text;
        ASSERT_EQ(events.size(), r.front_event >= 0 ? 1u : 0u) << r.text;
        ASSERT_EQ(infos.size(), r.info_update ? 1u : 0u) << r.text;
        if (r.sim_output >= 0) {
            EXPECT_EQ(static_cast<int>(outputs[0].value.index()), r.sim_output) << r.text;
        }
        if (r.front_event >= 0) {
            EXPECT_EQ(static_cast<int>(events[0].tag()), r.front_event) << r.text;
        }
    }
}

TEST(ClientDispatch, PayloadsArriveWhole) {
    auto d = Destinations::make();
    EXPECT_TRUE(d.dispatch(
        R"({"SimUpdate":{"PlaceBuilding":["industrial/mill.bldg.json",{"x":1,"y":2},3,true,false]}})"));
    auto placed = Destinations::drain(*d.sim_rx);
    ASSERT_EQ(placed.size(), 1u);
    const auto& p = std::get<O::PlaceBuilding>(placed[0].value);
    // The name resolves to the very prototype held by the table.
    EXPECT_EQ(p.proto, d.protos.find("industrial/mill.bldg.json"));
    EXPECT_EQ(p.anchor, (TilePos{1, 2}));
    EXPECT_EQ(p.rotation, 3);
    EXPECT_TRUE(p.sim_placed);
    EXPECT_FALSE(p.under_construction);

    EXPECT_TRUE(d.dispatch(
        R"({"SimUpdate":{"QueriedReachable":[[1,2],"Freight",{"tile_modes":[[[5,6],"GroundTruck"]]}]}})"));
    auto events = Destinations::drain(*d.event_rx);
    ASSERT_EQ(events.size(), 1u);
    const auto& reach = std::get<FrontEvent::QueriedFreightReachable>(events[0].value);
    EXPECT_EQ(reach.tile, (TilePos{1, 2}));
    EXPECT_EQ(reach.tiles.tile_modes,
              (std::vector<std::pair<TilePos, TransitMode>>{{{5, 6}, TransitMode::GroundTruck}}));

    const front_state::FrontData city = saves::testing::grown_city(50, true);
    const std::string world = encode_game_msg_to_client(
        GameMsgToClient::InitialFront{std::make_unique<front_state::FrontData>(city)});
    EXPECT_TRUE(d.dispatch(world));
    events = Destinations::drain(*d.event_rx);
    ASSERT_EQ(events.size(), 1u);
    const auto& initial = std::get<FrontEvent::InitialFront>(events[0].value);
    ASSERT_NE(initial.data, nullptr);
    // The two cities are compared through their JSON encodings, so every encoded field has to
    // survive the trip.
    EXPECT_EQ(json::encode_message(*initial.data), json::encode_message(city));

    // The name "x" is not in the table, yet the frame is delivered: a replicated placement keeps
    // its prototype name as text.
    EXPECT_TRUE(d.dispatch(R"({"Replication":{"PlaceBuilding":["x",{"x":1,"y":2},1,true]}})"));
    events = Destinations::drain(*d.event_rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FrontEvent::Replication>(events[0].value).replication,
              FrontReplication(FrontReplication::PlaceBuilding{"x", {1, 2}, 1, true}));
}

TEST(ClientDispatch, MetaIsPrintedThenDelivered) {
    auto d = Destinations::make();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(d.dispatch(R"({"Meta":{"ChatMsg":"hi \"you\""}})"));
    // The printed line quotes the chat text, so its inner quotes gain backslashes.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "meta: ChatMsg(\"hi \\\"you\\\"\")\n");
    auto events = Destinations::drain(*d.event_rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FrontEvent::Meta>(events[0].value).msg,
              MetaToClient(MetaToClient::ChatMsg{"hi \"you\""}));

    // A long line is delivered whole and printed cut.
    const std::string line(100'000, 'h');
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(d.dispatch("{\"Meta\":{\"ChatMsg\":\"" + line + "\"}}"));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "meta: ChatMsg(\"" + std::string(503, 'h') + "… (100011 bytes)\n");
    events = Destinations::drain(*d.event_rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<FrontEvent::Meta>(events[0].value).msg, MetaToClient(MetaToClient::ChatMsg{line}));
}

// Each bad frame prints two lines: the JSON layer's error with the content quoted, then the
// dispatcher's own line with the same quote. Dispatch still returns true, and no destination gets
// anything. The empty frame is included.
TEST(ClientDispatch, UndecodableFramePrintsTwoLines) {
    auto d = Destinations::make();
    const std::string frames[] = {"{\"Meta\":{\"Chat\":\"a\"}}\n\x01", "[1,2]", "CANNOT SERIALIZE", ""};
    const std::string quoted[] = {"\"{\\\"Meta\\\":{\\\"Chat\\\":\\\"a\\\"}}\\n\\u{1}\"", "\"[1,2]\"",
                                  "\"CANNOT SERIALIZE\"", "\"\""};
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(d.dispatch(frames[i]));
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_THAT(out,
                    ::testing::StartsWith("Can't deserialize JSON. Content: " + quoted[i] + ", Error: "));
        EXPECT_THAT(out, ::testing::EndsWith("\nfailed to decode GameMsgToClient: " + quoted[i] + "\n"));
    }
    EXPECT_TRUE(Destinations::drain(*d.sim_rx).empty());
    EXPECT_TRUE(Destinations::drain(*d.event_rx).empty());
    EXPECT_TRUE(Destinations::drain(*d.info_rx).empty());
}

// An unknown prototype name is reported on stderr, and its frame sends nothing. The frame after it
// is delivered normally, so the sim receiver ends up holding only ThawAbandons.
TEST(ClientDispatch, UnknownPrototypeIsSkippedAndLaterFramesApply) {
    auto d = Destinations::make();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(d.dispatch(
        R"({"SimUpdate":{"PlaceBuilding":["modded/tower.bldg.json",{"x":1,"y":2},0,true,true]}})"));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("\"modded/tower.bldg.json\""));
    EXPECT_TRUE(d.dispatch(R"({"SimUpdate":"ThawAbandons"})"));
    auto outputs = Destinations::drain(*d.sim_rx);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<O::ThawAbandons>(outputs[0].value));
}

// A frame whose destination receiver has been dropped makes dispatch return false. Both
// Replication and Meta frames use the front event channel.
TEST(ClientDispatch, ClosedDestinationIsReported) {
    struct Case {
        int closed; // 0: simulation output, 1: overlay updates, 2: front events
        const char* text;
    };
    const Case cases[] = {
        {0, R"({"SimUpdate":"FreezeAbandons"})"},
        {1, R"({"InfoUpdate":"RecheckFromsFlush"})"},
        {2, R"({"Replication":{"SetTimeScale":1}})"},
        {2, R"({"Meta":{"PlayerLeft":"67e55044-10b1-426f-9247-bb680e5fe0c8"}})"},
    };
    for (const Case& c : cases) {
        auto d = Destinations::make();
        // Destroying the receiver closes that destination, so a send to it through the matching
        // sender fails.
        if (c.closed == 0) d.sim_rx.reset();
        if (c.closed == 1) d.info_rx.reset();
        if (c.closed == 2) d.event_rx.reset();
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(d.dispatch(c.text)) << c.text;
        // A pulse uses no destination, and a frame for an open one is delivered as usual.
        EXPECT_TRUE(d.dispatch(R"("KeepAlivePulse")"));
        // When the simulation output is still open, a frame for it is delivered even though
        // another destination is closed.
        if (c.closed != 0) {
            EXPECT_TRUE(d.dispatch(R"({"SimUpdate":"ThawAbandons"})"));
            EXPECT_EQ(Destinations::drain(*d.sim_rx).size(), 1u);
        }
        ::testing::internal::GetCapturedStdout();
    }
}

} // namespace
} // namespace quarvane::multiplayer
