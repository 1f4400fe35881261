// Random messages of every variant, written and read back by our codec and, independently, by
// nlohmann-json: its rewriting of our text (every character beyond ASCII escaped, its own number
// forms) must read back to the same message too.

#include "core/multiplayer/game_hello.h"
#include "core/multiplayer/game_msg.h"

#include "tests/multiplayer/wire_cases.h"
#include "tests/saves/city_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace quarvane::multiplayer {
namespace {

using testing::encoded;

// Deterministic generator with a fixed seed, so every run builds the same messages. Each value
// depends on how many draws came before it, so adding or removing a draw in one method shifts
// every value produced after it.
struct Gen {
    std::mt19937_64 rng{77};

    // n must be nonzero; for example, below(4) yields 0 to 3.
    std::uint64_t below(std::uint64_t n) { return rng() % n; }
    bool flag() { return below(2) == 1; }
    // Casts an index in [0, count) to the enum, so count must not exceed the number of consecutive
    // enumerators starting at zero.
    template <class E>
    E pick(std::size_t count) {
        return static_cast<E>(below(count));
    }
    // In half the draws the result is an int32 extreme; otherwise it falls in -1000..1000, since
    // below(2001) gives 0..2000 and 1000 is subtracted.
    std::int32_t coord() {
        switch (below(4)) {
        case 0:
            return std::numeric_limits<std::int32_t>::min();
        case 1:
            return std::numeric_limits<std::int32_t>::max();
        default:
            return static_cast<std::int32_t>(below(2001)) - 1000;
        }
    }
    // Braced initialisation evaluates its elements left to right, so the x draw always comes
    // before the y draw; this holds for every braced build in this struct.
    TilePos tile() { return {coord(), coord()}; }
    // Half the draws use the full 64-bit range and half stay below 100, so both short and long
    // number forms are written.
    std::uint64_t u64() { return flag() ? rng() : below(100); }
    // Truncation keeps the low 32 bits, which still covers values near the u32 maximum.
    std::uint32_t u32() { return static_cast<std::uint32_t>(u64()); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(below(256)); }
    // Reinterpreting the full 64 bits covers negative values and both int64 extremes.
    std::int64_t i64() { return static_cast<std::int64_t>(rng()); }
    float f32() {
        // A fixed list of awkward values, including negative zero and extreme magnitudes, that a
        // number rewriter may spell differently.
        static const float special[] = {0.0f,  -0.0f, 50.0f,         12.5f,   1e20f,
                                        1e-7f, 0.1f,  3.4028235e38f, 1.4e-45f};
        if (flag()) return special[below(std::size(special))];
        // Otherwise a random magnitude up to about 1.8e4 (2^64 / 1e15) with a random sign.
        return static_cast<float>(static_cast<double>(rng()) / 1e15) * (flag() ? 1.0f : -1.0f);
    }
    std::string text() {
        static const char* const pieces[] = {"a",
                                             "Z",
                                             " ",
                                             "\"",
                                             "\\",
                                             "/",
                                             "\t",
                                             "\n",
                                             "\x01",
                                             "\x1f",
                                             "\x7f",
                                             "\xc3\xa9",
                                             "\xe2\x82\xac",
                                             "\xf0\x9f\x8f\xa0",
                                             "bldg.json",
                                             ""};
        std::string s;
        // Between zero and seven pieces, so the empty string is generated too.
        const auto n = below(8);
        for (std::uint64_t i = 0; i < n; ++i)
            s += pieces[below(std::size(pieces))];
        return s;
    }
    Uuid uuid() {
        // Every byte is random, so ids are arbitrary bit patterns rather than well-formed
        // versioned ones.
        Uuid u;
        for (auto& b : u.bytes)
            b = static_cast<std::uint8_t>(rng());
        return u;
    }
    // Zero to three elements; make is called once per element, in order.
    template <class V, class F>
    std::vector<V> list(F&& make) {
        std::vector<V> out;
        const auto n = below(4);
        for (std::uint64_t i = 0; i < n; ++i)
            out.push_back(make());
        return out;
    }

    sim::EconInfo econ() {
        // Captures the generator by reference, so each call draws fresh values.
        auto line = [&] { return sim::MarketLine{text(), u64(), u64(), flag()}; };
        return {list<sim::MarketLine>(line), list<sim::MarketLine>(line), u64()};
    }
    sim::TrafficInfo traffic() { return {f32(), u32(), u32(), u32(), u32(), u32(), u32(), u32(), u32()}; }
    sim::UtilInfo util() {
        sim::UtilInfo u;
        // Each of the three utilities is present in provide and in consume independently, with
        // even odds, so empty maps and full maps both occur.
        for (int i = 0; i < 3; ++i) {
            if (flag()) u.provide_per_util[static_cast<UtilId>(i)] = {u64(), u64()};
            if (flag()) u.consume_per_util[static_cast<UtilId>(i)] = {u64(), u64()};
        }
        return u;
    }
    TransitMode mode() { return pick<TransitMode>(kTransitModeCount); }
    sim::VisualPaths paths() {
        sim::VisualPaths p;
        // Up to three tiles; if a random tile repeats, the later assignment replaces the map
        // entry, so keys stay distinct. Each stub gets at most one mode count.
        for (auto n = below(4); n > 0; --n) {
            VisualPathsTile t;
            for (auto& stub : t.lurd)
                if (flag()) stub.counts_by_mode[mode()] = u64();
            p.by_tile[tile()] = t;
        }
        for (auto n = below(3); n > 0; --n)
            p.ends_by_mode[tile()] = {mode(), mode()};
        return p;
    }
    sim::ReachableTiles reachable() {
        sim::ReachableTiles r;
        // Distinct tiles: a repeated one keeps only its later mode on reading.
        for (std::int32_t i = 0, n = static_cast<std::int32_t>(below(5)); i < n; ++i)
            r.tile_modes.emplace_back(TilePos{i, coord()}, mode());
        return r;
    }
    std::optional<ZoneType> zone() {
        // The zone is unset in half the draws; otherwise it is one of the first three ZoneType
        // values.
        if (flag()) return std::nullopt;
        return pick<ZoneType>(3);
    }
    UtilId utility() { return pick<UtilId>(3); }

    // which selects the variant. The values 0 to 9 are named, and any other value gives
    // DeductCash, so the caller's loop over 0..10 reaches all eleven.
    ControlEventMsg control(std::size_t which) {
        using C = ControlEventMsg;
        switch (which) {
        case 0:
            return C::PlaceBuilding{text(), tile(), u8()};
        case 1:
            return C::DemolishBuilding{tile()};
        case 2:
            return C::ZoneChange{tile(), zone()};
        case 3:
            return C::PlaceConduit{utility(), tile()};
        case 4:
            return C::DemolishConduit{utility(), tile()};
        case 5:
            return C::SetTimeScale{u8()};
        case 6:
            return C::DemolishSubway{tile()};
        case 7:
            return C::PlaceSubway{tile()};
        case 8:
            return C::Subscribe{pick<sim::SubType>(sim::kSubTypeCount), tile()};
        case 9:
            return C::Unsubscribe{pick<sim::SubType>(sim::kSubTypeCount)};
        default:
            return C::DeductCash{i64()};
        }
    }
    SimUpdateMsg update(std::size_t which) {
        using U = SimUpdateMsg;
        // Ten variants; every value from 9 up gives ThawAbandons.
        switch (which) {
        case 0:
            return U::PlaceBuilding{text(), tile(), u8(), flag(), flag()};
        case 1:
            return U::AbandonState{tile(), flag()};
        case 2:
            return U::QueriedEconInfo{tile(), econ()};
        case 3:
            return U::QueriedTrafficInfo{tile(), traffic()};
        case 4:
            return U::QueriedUtilInfo{tile(), util()};
        case 5:
            return U::QueriedPathsThru{tile(), paths()};
        case 6:
            return U::QueriedPathsEnd{tile(), paths()};
        case 7:
            return U::QueriedReachable{tile(), pick<SurveyMarketType>(2), reachable()};
        case 8:
            return U::FreezeAbandons{};
        default:
            return U::ThawAbandons{};
        }
    }
    FrontReplication replication(std::size_t which) {
        using R = FrontReplication;
        // Nine variants; every value from 8 up gives TreasuryBalanceUpdate.
        switch (which) {
        case 0:
            return R::PlaceBuilding{text(), tile(), u8(), flag()};
        case 1:
            return R::DemolishBuilding{tile()};
        case 2:
            return R::ZoneChange{tile(), zone()};
        case 3:
            return R::DemolishConduit{utility(), tile()};
        case 4:
            return R::PlaceConduit{utility(), tile()};
        case 5:
            return R::SetTimeScale{u8()};
        case 6:
            return R::PlaceSubway{tile()};
        case 7:
            return R::DemolishSubway{tile()};
        default:
            return R::TreasuryBalanceUpdate{i64()};
        }
    }
    MetaToClient meta(std::size_t which) {
        switch (which) {
        case 0: {
            std::optional<std::string> icon;
            // Half the players get an icon, which may be an empty string, so an empty icon and a
            // missing one are told apart.
            if (flag()) icon = text();
            return MetaToClient::PlayerJoined{uuid(), {text(), pick<front_state::UserPlatform>(3), icon}};
        }
        case 1:
            return MetaToClient::PlayerLeft{uuid()};
        default:
            return MetaToClient::ChatMsg{text()};
        }
    }
    sim::InfoUpdate info(std::size_t which) {
        using I = sim::InfoUpdate;
        // Built in place: GCC 12's optimiser takes the conditional's empty branch for an unset value.
        std::optional<std::uint8_t> volume;
        // The volume is drawn before the switch for every case, including variants that ignore it.
        if (flag()) volume.emplace(u8());
        switch (which) {
        case 0:
            return I::Traffic{tile(), volume, u8(), u8(), flag()};
        case 1:
            return I::AnyCarPresence{tile(), flag()};
        case 2:
            return I::RecheckQueue{tile(), {u8(), u8()}, flag()};
        case 3:
            return I::RecheckFromQueue{tile()};
        case 4:
            return I::RecheckFromsFlush{};
        case 5:
            return I::Pollution{{tile(), static_cast<std::int32_t>(coord())}};
        case 6:
            return I::Education{{tile(), static_cast<std::int32_t>(coord())}};
        case 7:
            return I::UtilNetworkAt{tile(), utility(),
                                    flag() ? std::optional<std::uint64_t>(u64()) : std::nullopt};
        default:
            return I::UtilNetworkUpdate{utility(), u64(), u64(), u64()};
        }
    }
};

// nlohmann's rewriting of our text: every non-ASCII character as \u escapes, numbers in its own forms.
std::string rewritten(const std::string& text) {
    // Indent -1 gives compact output, and the last argument turns on ASCII-only escaping. parse
    // throws on malformed text, which gtest reports as a failure.
    return nlohmann::json::parse(text).dump(-1, ' ', true);
}

template <class T>
T read_back(const std::string& text) {
    // On failure this records a non-fatal error and returns a default T, so the caller's
    // comparison also fails instead of aborting; T must be default-constructible.
    auto v = json::decode<T>(text);
    EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().text());
    return v ? std::move(*v) : T{};
}

// Tag name of a written message: the bare string or the one key of its object.
std::string tag_of(const std::string& text) {
    const auto j = nlohmann::json::parse(text);
    // Unit variants are written as a bare string; anything else must be an object with exactly one
    // key.
    if (j.is_string()) return j.get<std::string>();
    EXPECT_TRUE(j.is_object() && j.size() == 1) << text;
    return j.begin().key();
}

TEST(RoundTrip, MessagesToTheServer) {
    Gen gen;
    // Each round checks eleven control variants three ways: our own text reads back equal, the
    // rewritten text reads back equal, and the top tag is Control. It then checks one chat message
    // and one keep-alive, through the rewritten text only.
    for (int round = 0; round < 40; ++round) {
        for (std::size_t which = 0; which < 11; ++which) {
            const GameMsgToServer msg = GameMsgToServer::Control{gen.control(which)};
            const std::string text = encode_game_msg_to_server(msg);
            EXPECT_EQ(read_back<GameMsgToServer>(text), msg) << text;
            EXPECT_EQ(read_back<GameMsgToServer>(rewritten(text)), msg) << rewritten(text);
            EXPECT_EQ(tag_of(text), "Control");
        }
        const GameMsgToServer chat = GameMsgToServer::Meta{MetaToServer::ChatMsg{gen.text()}};
        EXPECT_EQ(read_back<GameMsgToServer>(rewritten(encode_game_msg_to_server(chat))), chat);
        const GameMsgToServer pulse = GameMsgToServer::KeepAlivePulse{};
        EXPECT_EQ(read_back<GameMsgToServer>(rewritten(encode_game_msg_to_server(pulse))), pulse);
    }
}

TEST(RoundTrip, MessagesToAPlayer) {
    Gen gen;
    // Captures nothing; it checks the tag, then returns both decoded copies for the caller to
    // compare against the message it built.
    auto check = [](const GameMsgToClient& msg, const char* tag) {
        const std::string text = encode_game_msg_to_client(msg);
        EXPECT_EQ(tag_of(text), tag) << text;
        // Ours read back, and nlohmann's rewriting read back; the records compare maps and sets as sets.
        return std::pair(read_back<GameMsgToClient>(text), read_back<GameMsgToClient>(rewritten(text)));
    };
    for (int round = 0; round < 40; ++round) {
        // Each bound equals the number of variants its generator builds (10, 9, 3, 9): a larger
        // bound would hit the default case again, and a smaller one would skip variants.
        for (std::size_t which = 0; which < 10; ++which) {
            const SimUpdateMsg update = gen.update(which);
            auto [ours, theirs] = check(GameMsgToClient::SimUpdate{update}, "SimUpdate");
            // The failure message prints the update's own encoding, so a mismatch can be read.
            EXPECT_EQ(std::get<GameMsgToClient::SimUpdate>(ours.value).msg, update) << encoded(update);
            EXPECT_EQ(std::get<GameMsgToClient::SimUpdate>(theirs.value).msg, update) << encoded(update);
        }
        for (std::size_t which = 0; which < 9; ++which) {
            const FrontReplication r = gen.replication(which);
            auto [ours, theirs] = check(GameMsgToClient::Replication{r}, "Replication");
            EXPECT_EQ(std::get<GameMsgToClient::Replication>(ours.value).replication, r);
            EXPECT_EQ(std::get<GameMsgToClient::Replication>(theirs.value).replication, r);
        }
        for (std::size_t which = 0; which < 3; ++which) {
            const MetaToClient m = gen.meta(which);
            auto [ours, theirs] = check(GameMsgToClient::Meta{m}, "Meta");
            EXPECT_EQ(std::get<GameMsgToClient::Meta>(ours.value).msg, m);
            EXPECT_EQ(std::get<GameMsgToClient::Meta>(theirs.value).msg, m);
        }
        for (std::size_t which = 0; which < 9; ++which) {
            const sim::InfoUpdate i = gen.info(which);
            auto [ours, theirs] = check(GameMsgToClient::InfoUpdate{i}, "InfoUpdate");
            EXPECT_EQ(std::get<GameMsgToClient::InfoUpdate>(ours.value).update, i);
            EXPECT_EQ(std::get<GameMsgToClient::InfoUpdate>(theirs.value).update, i);
        }
    }
    // The direct read-back is checked only for success, inside read_back; the rewritten copy must
    // also hold the pulse alternative.
    auto [pulse, pulse2] = check(GameMsgToClient::KeepAlivePulse{}, "KeepAlivePulse");
    EXPECT_TRUE(std::holds_alternative<GameMsgToClient::KeepAlivePulse>(pulse2.value));
}

TEST(RoundTrip, InitialFront) {
    const front_state::FrontData city = saves::testing::grown_city(300, true);
    // make_unique copies the fixture city into the frame, which owns its data through a pointer,
    // so city stays available for comparison.
    const std::string text = encode_game_msg_to_client(
        GameMsgToClient::InitialFront{std::make_unique<front_state::FrontData>(city)});
    EXPECT_EQ(tag_of(text), "InitialFront");
    // Both our text and nlohmann's rewriting of it must decode. The records are compared through
    // their encodings rather than with ==.
    for (const std::string& t : {text, rewritten(text)}) {
        const GameMsgToClient back = read_back<GameMsgToClient>(t);
        const auto* initial = std::get_if<GameMsgToClient::InitialFront>(&back.value);
        ASSERT_NE(initial, nullptr);
        // The frame's data is a pointer, so it is checked before it is dereferenced; ASSERT ends
        // the test if it is null.
        ASSERT_NE(initial->data, nullptr);
        EXPECT_EQ(encoded(*initial->data), encoded(city));
    }
}

TEST(RoundTrip, Hellos) {
    Gen gen;
    // Fifty rounds. Half use a JWT and half are unauthenticated, and a password is added half the
    // time; any of these texts may be empty.
    for (int round = 0; round < 50; ++round) {
        GameHelloV1 h;
        if (gen.flag())
            h.authentication = JwtOrUnauth::Jwt{json::SecretText{gen.text()}};
        else
            h.authentication = JwtOrUnauth::Unauthenticated{gen.text()};
        if (gen.flag()) h.password_to_join = json::SecretText{gen.text()};
        const VersionedGameHello hello = VersionedGameHello::V1{h};
        const std::string text = write_hello_json(hello);
        for (const std::string& t : {text, rewritten(text)}) {
            auto back = read_hello_json(t);
            ASSERT_TRUE(back.has_value()) << t << ": " << back.error().text();
            EXPECT_EQ(*back, hello) << t;
        }
        const auto j = nlohmann::json::parse(text);
        // This check runs in every round, including those with no password, so the key must be
        // written even when unset.
        EXPECT_TRUE(j["V1"].contains("password_to_join")) << text;
    }
}

} // namespace
} // namespace quarvane::multiplayer
