/*
 * Declares the matchmaking wire types and the functions that turn them into and out of frame text.
 * Each message family is a struct whose single `value` is a std::variant of alternative structs;
 * every alternative names its JSON tag through json_variant (unit, newtype, tuple or struct form),
 * the outer struct exposes that variant through json_wrapped, and the EnumInfo specialisations at
 * the end give each variant its name and mark it tagged. Plain records list their keys through
 * json_record, while socket addresses, server times and the null unit get hand-written Codec
 * specialisations. The two client-side listing decoders return an empty optional on failure; every
 * other decoder returns a json::Error.
 */
#pragma once

// The matchmaking service's messages: the handshake pair that opens every connection, the two
// families of the listings reader and the two of the listing publisher, with the records they carry.
// Every message travels as the JSON text of one frame.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <asio/ip/udp.hpp>

#include "core/base/json/codec_common.h"
#include "core/base/json/describe.h"
#include "core/base/json/error.h"
#include "core/base/uuid.h"
#include "core/online/tokens.h"

namespace quarvane::online {

using SocketAddr = asio::ip::udp::endpoint;

// A point on a monotonic clock that counts signed 64-bit seconds from the steady clock's epoch, so
// that every millisecond count the service may send (up to 2^64 - 1) has a place on it. The steady
// clock's own nanosecond count covers only about 292 years either side of its epoch.
struct ServerInstant {
    // Signed, so instants before the steady clock's epoch can be held; 64 bits of seconds cover
    // the largest millisecond count, (2^64 - 1) / 1000 ≈ 1.8e16 s, far below the limit of about
    // 9.2e18.
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0; // below one second

    static ServerInstant now();
    // The defaulted ordering compares seconds first and nanoseconds only on a tie, so {1,
    // 999999999} < {2, 0}; this holds only while nanoseconds stays under one second, so anything
    // that builds an instant must carry the excess into seconds.
    friend auto operator<=>(const ServerInstant&, const ServerInstant&) = default;
};

// Failure texts of the conversions between server time and ServerInstant.
inline constexpr std::string_view kInvalidSystemTime = "invalid system time";
// Each text is a string_view over a literal with static storage, so it can be returned as the
// error of the conversions below and compared by callers without any lifetime concern.
inline constexpr std::string_view kDurationOutOfRange = "duration value out of range";
inline constexpr std::string_view kInstantOutOfRange = "instant out of range";

// Server time (milliseconds since the Unix epoch) read against the clocks `mono` and `wall`.
std::expected<ServerInstant, std::string_view> server_time_to_instant(std::uint64_t millis,
                                                                      ServerInstant mono, UnixTime wall);
// The instant as milliseconds since the Unix epoch, against the clocks `mono` and `wall`.
std::expected<std::uint64_t, std::string_view> instant_to_server_time(ServerInstant instant,
                                                                      ServerInstant mono, UnixTime wall);

// The text form of a socket address: "a.b.c.d:port", or "[v6]:port" with "%scope" inside the
// brackets when the scope id is not zero.
std::string socket_addr_text(const SocketAddr& address);
// Reads that form; host names are refused. The error is the reason in words.
std::expected<SocketAddr, std::string> parse_socket_addr(std::string_view text);

// The payload of a variant that carries JSON null and nothing else.
struct UnitValue {
    // UnitValue has no members, so any two compare equal; this is what lets AuthResult::Ok and the
    // records holding it use defaulted equality.
    friend bool operator==(const UnitValue&, const UnitValue&) = default;
};

// ---- handshake -------------------------------------------------------------------------------------

struct V1Hello {
    std::string auth_details_jwt;
    static constexpr auto json_record() {
        // The first argument is the record's name, the rest pair each JSON key with its member, so
        // a hello reads {"auth_details_jwt": "..."}.
        return json::record<V1Hello>("V1Hello", json::field("auth_details_jwt", &V1Hello::auth_details_jwt));
    }
    friend bool operator==(const V1Hello&, const V1Hello&) = default;
};

// The hello is tagged by protocol version: with the newtype variant "V1" and json_wrapped, the
// frame is {"V1": {"auth_details_jwt": "..."}} with no further wrapper.
struct VersionedHandshakeHello {
    struct V1 {
        V1Hello hello;
        // A newtype variant carries one payload under its tag, here the whole V1Hello record.
        static constexpr auto json_variant() { return json::newtype_variant("V1", &V1::hello); }
        friend bool operator==(const V1&, const V1&) = default;
    };
    using Variant = std::variant<V1>;
    // Default-constructed, it holds V1 with an empty token, std::variant's first alternative.
    Variant value;
    // json_wrapped makes the struct encode and decode as its variant alone, the way AuthResult
    // shows as a bare {"Ok":null}.
    static constexpr auto json_wrapped() { return json::wrapped(&VersionedHandshakeHello::value); }
    friend bool operator==(const VersionedHandshakeHello&, const VersionedHandshakeHello&) = default;
};

// Listed in enumerator order in json_enum below, so adding or reordering an enumerator means
// changing that list and its count together.
enum class AuthFailReason : std::uint8_t { BadToken, UnrelatedError };
constexpr auto json_enum(AuthFailReason) {
    return json::EnumNames<AuthFailReason, 2>{"AuthFailReason", {"BadToken", "UnrelatedError"}};
}

// {"Ok":null} or {"Err": reason}.
struct AuthResult {
    struct Ok {
        // The unit's hand-written Codec stands for JSON null, which gives the {"Ok":null} form.
        UnitValue unit;
        static constexpr auto json_variant() { return json::newtype_variant("Ok", &Ok::unit); }
        friend bool operator==(const Ok&, const Ok&) = default;
    };
    struct Err {
        // The default only matters for a default-constructed Err; a decoded one takes its reason
        // from the frame.
        AuthFailReason reason = AuthFailReason::BadToken;
        static constexpr auto json_variant() { return json::newtype_variant("Err", &Err::reason); }
        friend bool operator==(const Err&, const Err&) = default;
    };
    using Variant = std::variant<Ok, Err>;
    // A default-constructed AuthResult holds Ok, the first alternative, so it reads as success
    // until set.
    Variant value;
    static constexpr auto json_wrapped() { return json::wrapped(&AuthResult::value); }
    friend bool operator==(const AuthResult&, const AuthResult&) = default;
};

struct V1Response {
    // Nested inside V1Response and VersionedHandshakeResponse, a success arrives as {"V1":
    // {"auth_result": {"Ok": null}}}.
    AuthResult auth_result;
    static constexpr auto json_record() {
        return json::record<V1Response>("V1Response", json::field("auth_result", &V1Response::auth_result));
    }
    friend bool operator==(const V1Response&, const V1Response&) = default;
};

// The reply to VersionedHandshakeHello, built the same way so that each protocol version answers
// under its own tag.
struct VersionedHandshakeResponse {
    struct V1 {
        V1Response response;
        static constexpr auto json_variant() { return json::newtype_variant("V1", &V1::response); }
        friend bool operator==(const V1&, const V1&) = default;
    };
    using Variant = std::variant<V1>;
    Variant value;
    static constexpr auto json_wrapped() { return json::wrapped(&VersionedHandshakeResponse::value); }
    friend bool operator==(const VersionedHandshakeResponse&, const VersionedHandshakeResponse&) = default;
};

// ---- listings reader -------------------------------------------------------------------------------

// One published game server as players see it.
struct ListingPublicInfo {
    std::string server_name;
    // Both counts are unsigned 64-bit and nothing here ties them together, so now may exceed max
    // in a received listing.
    std::uint64_t server_player_count_now = 0;
    std::uint64_t server_player_count_max = 0;
    // Decoded from the service's milliseconds by the ServerInstant Codec below, so it lands on the
    // local monotonic scale and compares with other ServerInstant values, not with wall time.
    ServerInstant server_began_time;
    bool password_required = false;
    AuthProvider created_by_user;
    static constexpr auto json_record() {
        // ReportServerAbuse embeds this same record, so a change here also changes the abuse
        // report.
        return json::record<ListingPublicInfo>(
            "ListingPublicInfo", json::field("server_name", &ListingPublicInfo::server_name),
            json::field("server_player_count_now", &ListingPublicInfo::server_player_count_now),
            json::field("server_player_count_max", &ListingPublicInfo::server_player_count_max),
            json::field("server_began_time", &ListingPublicInfo::server_began_time),
            json::field("password_required", &ListingPublicInfo::password_required),
            json::field("created_by_user", &ListingPublicInfo::created_by_user));
    }
    friend bool operator==(const ListingPublicInfo&, const ListingPublicInfo&) = default;
};

// What a listings reader sends; the alternatives sit in Variant in this order, so a
// default-constructed message is a KeepAlivePulse.
struct ListingsReaderMsgToServer {
    struct KeepAlivePulse {
        // No payload: only the tag "KeepAlivePulse" identifies it.
        static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
        friend bool operator==(const KeepAlivePulse&, const KeepAlivePulse&) = default;
    };
    struct WantToConnect {
        Uuid listing_uuid;
        // client_wants_relay and relay_port are separate fields; nothing here ties a true flag to
        // a present port.
        bool client_wants_relay = false;
        std::optional<std::uint16_t> relay_port;
        static constexpr auto json_variant() {
            // A struct variant: its fields go by key inside the tag, as in {"WantToConnect":
            // {"listing_uuid": ..., ...}}.
            return json::struct_variant<WantToConnect>(
                "WantToConnect", json::field("listing_uuid", &WantToConnect::listing_uuid),
                json::field("client_wants_relay", &WantToConnect::client_wants_relay),
                json::field("relay_port", &WantToConnect::relay_port));
        }
        friend bool operator==(const WantToConnect&, const WantToConnect&) = default;
    };
    struct WantServerPunchout {
        Uuid listing_uuid;
        // The player's local port as an unsigned 16-bit number, 0 through 65535; zero is the
        // default.
        std::uint16_t player_local_port = 0;
        bool client_wants_relay = false;
        std::optional<std::uint16_t> relay_port;
        static constexpr auto json_variant() {
            return json::struct_variant<WantServerPunchout>(
                "WantServerPunchout", json::field("listing_uuid", &WantServerPunchout::listing_uuid),
                json::field("player_local_port", &WantServerPunchout::player_local_port),
                json::field("client_wants_relay", &WantServerPunchout::client_wants_relay),
                json::field("relay_port", &WantServerPunchout::relay_port));
        }
        friend bool operator==(const WantServerPunchout&, const WantServerPunchout&) = default;
    };
    struct ReportServerAbuse {
        Uuid offending_server_uuid;
        // A full copy of the listing as the reporter saw it, next to its uuid.
        ListingPublicInfo offending_server_info;
        std::string extra_context_typed;
        static constexpr auto json_variant() {
            return json::struct_variant<ReportServerAbuse>(
                "ReportServerAbuse",
                json::field("offending_server_uuid", &ReportServerAbuse::offending_server_uuid),
                json::field("offending_server_info", &ReportServerAbuse::offending_server_info),
                json::field("extra_context_typed", &ReportServerAbuse::extra_context_typed));
        }
        friend bool operator==(const ReportServerAbuse&, const ReportServerAbuse&) = default;
    };
    using Variant = std::variant<KeepAlivePulse, WantToConnect, WantServerPunchout, ReportServerAbuse>;
    Variant value;
    static constexpr auto json_wrapped() { return json::wrapped(&ListingsReaderMsgToServer::value); }
    friend bool operator==(const ListingsReaderMsgToServer&, const ListingsReaderMsgToServer&) = default;
};

// Why the service turned a reader away; the three names in json_enum follow enumerator order.
enum class ClientUnauthorizedReason : std::uint8_t {
    AuthorizationCheckError,
    AuthorizationCheckFailedSuccessfully,
    Banned,
};
constexpr auto json_enum(ClientUnauthorizedReason) {
    return json::EnumNames<ClientUnauthorizedReason, 3>{
        "ClientUnauthorizedReason",
        {"AuthorizationCheckError", "AuthorizationCheckFailedSuccessfully", "Banned"}};
}

// What a listings reader receives; a default-constructed message is a KeepAlivePulse.
struct ListingsReaderMsgToClient {
    struct KeepAlivePulse {
        static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
        friend bool operator==(const KeepAlivePulse&, const KeepAlivePulse&) = default;
    };
    struct ListingAddOrUpdate {
        Uuid listing_uuid;
        ListingPublicInfo info;
        static constexpr auto json_variant() {
            // A tuple variant: the payload is positional, in the order of the two member pointers,
            // uuid first and info second, so that order must not change.
            return json::tuple_variant("ListingAddOrUpdate", &ListingAddOrUpdate::listing_uuid,
                                       &ListingAddOrUpdate::info);
        }
        friend bool operator==(const ListingAddOrUpdate&, const ListingAddOrUpdate&) = default;
    };
    struct ListingRemove {
        Uuid listing_uuid;
        static constexpr auto json_variant() {
            return json::newtype_variant("ListingRemove", &ListingRemove::listing_uuid);
        }
        friend bool operator==(const ListingRemove&, const ListingRemove&) = default;
    };
    struct ClientUnauthorized {
        ClientUnauthorizedReason reason = ClientUnauthorizedReason::AuthorizationCheckError;
        static constexpr auto json_variant() {
            return json::newtype_variant("ClientUnauthorized", &ClientUnauthorized::reason);
        }
        friend bool operator==(const ClientUnauthorized&, const ClientUnauthorized&) = default;
    };
    struct RequestedServerAddress {
        // Uses the hand-written SocketAddr Codec below.
        SocketAddr address;
        static constexpr auto json_variant() {
            return json::newtype_variant("RequestedServerAddress", &RequestedServerAddress::address);
        }
        friend bool operator==(const RequestedServerAddress&, const RequestedServerAddress&) = default;
    };
    using Variant = std::variant<KeepAlivePulse, ListingAddOrUpdate, ListingRemove, ClientUnauthorized,
                                 RequestedServerAddress>;
    Variant value;
    static constexpr auto json_wrapped() { return json::wrapped(&ListingsReaderMsgToClient::value); }
    friend bool operator==(const ListingsReaderMsgToClient&, const ListingsReaderMsgToClient&) = default;
};

// ---- listing publisher -----------------------------------------------------------------------------

// What a game server publishes.
struct ListingPublishInfo {
    std::string name;
    bool password_required = false;
    bool server_wants_relay = false;
    // Unsigned 16-bit like the reader's ports, so 0 through 65535; zero is the default.
    std::uint16_t listening_port_number = 0;
    static constexpr auto json_record() {
        return json::record<ListingPublishInfo>(
            "ListingPublishInfo", json::field("name", &ListingPublishInfo::name),
            json::field("password_required", &ListingPublishInfo::password_required),
            json::field("server_wants_relay", &ListingPublishInfo::server_wants_relay),
            json::field("listening_port_number", &ListingPublishInfo::listening_port_number));
    }
    friend bool operator==(const ListingPublishInfo&, const ListingPublishInfo&) = default;
};

// What a game server sends: keep-alives and its listing; default-constructed, it is a
// KeepAlivePulse.
struct ListingPublishMsgToServer {
    struct KeepAlivePulse {
        static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
        friend bool operator==(const KeepAlivePulse&, const KeepAlivePulse&) = default;
    };
    struct PublishListing {
        ListingPublishInfo info;
        static constexpr auto json_variant() {
            // The whole ListingPublishInfo record rides under the tag "PublishListing".
            return json::newtype_variant("PublishListing", &PublishListing::info);
        }
        friend bool operator==(const PublishListing&, const PublishListing&) = default;
    };
    using Variant = std::variant<KeepAlivePulse, PublishListing>;
    Variant value;
    static constexpr auto json_wrapped() { return json::wrapped(&ListingPublishMsgToServer::value); }
    friend bool operator==(const ListingPublishMsgToServer&, const ListingPublishMsgToServer&) = default;
};

// The service's verdict on a published listing; json_enum lists the four names in enumerator
// order.
enum class ListingHealth : std::uint8_t { BannedName, BannedUser, CannotConnect, Healthy };
constexpr auto json_enum(ListingHealth) {
    return json::EnumNames<ListingHealth, 4>{"ListingHealth",
                                             {"BannedName", "BannedUser", "CannotConnect", "Healthy"}};
}

// What a game server receives: keep-alives, the address of a player to expect, its listing's uuid
// and its listing's health.
struct ListingPublishMsgToClient {
    struct KeepAlivePulse {
        static constexpr auto json_variant() { return json::unit_variant<KeepAlivePulse>("KeepAlivePulse"); }
        friend bool operator==(const KeepAlivePulse&, const KeepAlivePulse&) = default;
    };
    struct ClientWantsToConnect {
        // The address of the player asking to connect, in the SocketAddr Codec's form.
        SocketAddr address;
        static constexpr auto json_variant() {
            return json::newtype_variant("ClientWantsToConnect", &ClientWantsToConnect::address);
        }
        friend bool operator==(const ClientWantsToConnect&, const ClientWantsToConnect&) = default;
    };
    struct YourListingId {
        Uuid listing_uuid;
        static constexpr auto json_variant() {
            return json::newtype_variant("YourListingId", &YourListingId::listing_uuid);
        }
        friend bool operator==(const YourListingId&, const YourListingId&) = default;
    };
    struct YourListingHealth {
        // Defaults to Healthy, so a default-constructed notice reports no problem.
        ListingHealth health = ListingHealth::Healthy;
        static constexpr auto json_variant() {
            return json::newtype_variant("YourListingHealth", &YourListingHealth::health);
        }
        friend bool operator==(const YourListingHealth&, const YourListingHealth&) = default;
    };
    using Variant = std::variant<KeepAlivePulse, ClientWantsToConnect, YourListingId, YourListingHealth>;
    Variant value;
    static constexpr auto json_wrapped() { return json::wrapped(&ListingPublishMsgToClient::value); }
    friend bool operator==(const ListingPublishMsgToClient&, const ListingPublishMsgToClient&) = default;
};

// ---- operations ------------------------------------------------------------------------------------

// Nesting the readers accept: 128 open arrays and objects, not 129.
inline constexpr int kMatchesReaderDepth = 129;

// The hello, or the writer's failure.
std::expected<std::string, json::Error> encode_handshake_hello(std::string_view token);
// Prints nothing; the failure goes back to the caller.
std::expected<VersionedHandshakeResponse, json::Error> decode_handshake_response(std::string_view text);

// "CANNOT SERIALIZE" in place of a message the writer refused.
std::string encode_listings_reader_msg(const ListingsReaderMsgToServer& msg);
// Same shape as the listings encoder above: a string, with no error channel in its signature.
std::string encode_listing_publish_msg(const ListingPublishMsgToServer& msg);
// Absent after printing "Can't deserialize JSON. Content: {}, Error: {}" on standard output.
std::optional<ListingsReaderMsgToClient> decode_listings_reader_msg(std::string_view text);
// Like decode_listings_reader_msg, it gives only an empty optional on failure, with no error value
// for the caller.
std::optional<ListingPublishMsgToClient> decode_listing_publish_msg(std::string_view text);

// The opposite directions, for the local stand-in of the service.
std::expected<VersionedHandshakeHello, json::Error> decode_handshake_hello(std::string_view text);
// Returns plain text with no error path in its signature.
std::string encode_handshake_response(const VersionedHandshakeResponse& response);
// The service-side decoders keep the json::Error, so the local service can tell why a frame was
// refused.
std::expected<ListingsReaderMsgToServer, json::Error>
decode_listings_reader_msg_to_server(std::string_view text);
std::string encode_listings_reader_msg_to_client(const ListingsReaderMsgToClient& msg);
std::expected<ListingPublishMsgToServer, json::Error>
decode_listing_publish_msg_to_server(std::string_view text);
std::string encode_listing_publish_msg_to_client(const ListingPublishMsgToClient& msg);

// Variant names, for the log lines.
std::string_view variant_name(AuthFailReason reason);
std::string_view variant_name(ClientUnauthorizedReason reason);
std::string_view variant_name(ListingHealth health);

} // namespace quarvane::online

// Hand-written codecs of the values without a declaration of their own.
template <>
struct quarvane::json::Codec<quarvane::online::UnitValue> {
    // Two decode paths: one from the streaming Reader, one from an already parsed Value through a
    // ValueDecoder; each returns whether it succeeded.
    static bool decode(quarvane::json::Reader& r, quarvane::online::UnitValue& out);
    static bool decode(quarvane::json::ValueDecoder& d, const quarvane::json::Value& v,
                       quarvane::online::UnitValue& out);
    static void encode(quarvane::json::Writer& w, const quarvane::online::UnitValue& v);
    static void debug(std::string& out, const quarvane::online::UnitValue& v);
};

template <>
struct quarvane::json::Codec<quarvane::online::SocketAddr> {
    // Hand-written because the endpoint is a library type with no json_record of its own.
    static bool decode(quarvane::json::Reader& r, quarvane::online::SocketAddr& out);
    static bool decode(quarvane::json::ValueDecoder& d, const quarvane::json::Value& v,
                       quarvane::online::SocketAddr& out);
    static void encode(quarvane::json::Writer& w, const quarvane::online::SocketAddr& v);
    static void debug(std::string& out, const quarvane::online::SocketAddr& v);
};

// Server time: the millisecond count, converted against the clocks at that moment.
template <>
struct quarvane::json::Codec<quarvane::online::ServerInstant> {
    static bool decode(quarvane::json::Reader& r, quarvane::online::ServerInstant& out);
    static bool decode(quarvane::json::ValueDecoder& d, const quarvane::json::Value& v,
                       quarvane::online::ServerInstant& out);
    // Encoding reads the clocks when it runs, so encoding one instant twice may give different
    // millisecond counts if the wall clock moved in between.
    static void encode(quarvane::json::Writer& w, const quarvane::online::ServerInstant& v);
    static void debug(std::string& out, const quarvane::online::ServerInstant& v);
};

template <>
struct quarvane::json::EnumInfo<quarvane::online::VersionedHandshakeHello::Variant> {
    static constexpr std::string_view name = "VersionedHandshakeHello";
    // untagged = false writes each alternative under its tag, the form the message comments above
    // show.
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::online::VersionedHandshakeResponse::Variant> {
    static constexpr std::string_view name = "VersionedHandshakeResponse";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::online::AuthResult::Variant> {
    // Unlike the other six, this name is not the struct's own: the variant is called "Result".
    static constexpr std::string_view name = "Result";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::online::ListingsReaderMsgToServer::Variant> {
    static constexpr std::string_view name = "ListingsReaderMsgToServer";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::online::ListingsReaderMsgToClient::Variant> {
    static constexpr std::string_view name = "ListingsReaderMsgToClient";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::online::ListingPublishMsgToServer::Variant> {
    static constexpr std::string_view name = "ListingPublishMsgToServer";
    static constexpr bool untagged = false;
};
template <>
struct quarvane::json::EnumInfo<quarvane::online::ListingPublishMsgToClient::Variant> {
    static constexpr std::string_view name = "ListingPublishMsgToClient";
    static constexpr bool untagged = false;
};
