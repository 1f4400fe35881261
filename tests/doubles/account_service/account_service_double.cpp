#include "tests/doubles/account_service/account_service_double.h"

#include <stdexcept>
#include <utility>

#include "core/base/json/codec.h"
#include "core/net/certificate.h"
#include "core/online/account_requests.h"

namespace quarvane::online::testing {

namespace {

// The JSON body of the publishing route: a record named "LifespanRequest" with one field, which
// defaults to 0 when the record is built by default.
struct LifespanBody {
    std::uint64_t lifespan_in_seconds = 0;
    static constexpr auto json_record() {
        return json::record<LifespanBody>(
            "LifespanRequest", json::field("lifespan_in_seconds", &LifespanBody::lifespan_in_seconds));
    }
};

} // namespace

// Throws when the authority or the certificate cannot be made. The certificate names both the
// loopback IP and localhost, so a client that checks against the authority accepts either host.
// http_ is made last because its handlers capture this and use every other member.
AccountServiceDouble::AccountServiceDouble() {
    auto authority = net::generate_certificate_authority("Quarvane test authority");
    if (!authority) throw std::runtime_error("no test authority");
    auto certificate = net::issue_certificate(*authority, {"127.0.0.1", "localhost"});
    if (!certificate) throw std::runtime_error("no test certificate");
    authority_ = *authority;
    authority_der_ = authority->certificate_der;
    // The PEM lives in files_, so the file lasts exactly as long as the double.
    authority_pem_file_ =
        files_.write("authority.pem", net::testing::pem("CERTIFICATE", authority_der_)).string();
    http_ = std::make_unique<net::testing::LoopbackHttpServer>([this](httplib::Server& s) { routes(s); },
                                                               *certificate);
}

// Setting stopping_ and waking released_ before http_ is reset lets any handler parked in
// intercept() return. Without it the server's shutdown would wait on handlers that never wake.
AccountServiceDouble::~AccountServiceDouble() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        released_.notify_all();
    }
    http_.reset();
}

// Starts from the build's own endpoints and replaces only the account addresses and the test
// authority, so other services keep their built-in values.
OnlineEndpoints AccountServiceDouble::endpoints() const {
    OnlineEndpoints e = OnlineEndpoints::built_in();
    e.account_service = base_url();
    e.account_service_dev = base_url();
    e.test_authority_der = authority_der_;
    e.test_authority_pem_file = authority_pem_file_;
    return e;
}

void AccountServiceDouble::set_now(std::uint64_t seconds) {
    std::lock_guard lock(mutex_);
    now_ = seconds;
}

std::uint64_t AccountServiceDouble::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void AccountServiceDouble::add_steam_ticket(std::string ticket_bytes, std::string steam_id,
                                            UserDisplayInfo display_info) {
    std::lock_guard lock(mutex_);
    tickets_.insert_or_assign(std::move(ticket_bytes),
                              std::pair(std::move(steam_id), std::move(display_info)));
}

// The payload is the versioned token encoded as JSON. Hs256Header leaves the switch and still
// signs with key_, but under a header that says "HS256".
std::string AccountServiceDouble::mint(const TokenV1& token, Signing signing) const {
    const std::string payload = json::encode_message(VersionedToken{VersionedToken::V1{token}});
    switch (signing) {
    case Signing::OwnKey:
        return sign_token(key_, payload);
    case Signing::SecondKey:
        return sign_token(second_key_, payload);
    case Signing::Hs256Header:
        break;
    }
    return sign_token(key_, payload, "HS256");
}

std::string AccountServiceDouble::mint_login(const AuthProvider& user, const UserDisplayInfo& display_info,
                                             std::optional<std::uint64_t> issued_at) const {
    // With no issued_at, the token is stamped with the double's clock as set by set_now().
    return mint(TokenV1{issued_at.value_or(now()),
                        TokenContent{TokenContent::TormuvaleAuth{TormuvaleAuthClaims{user, display_info}}}});
}

void AccountServiceDouble::set_switch(Route route, RouteSwitch s) {
    std::lock_guard lock(mutex_);
    // Replaces the route's whole switch. A default RouteSwitch makes intercept() fall through to
    // the normal answer.
    switches_[route] = std::move(s);
}

void AccountServiceDouble::set_signing(Signing signing) {
    std::lock_guard lock(mutex_);
    signing_ = signing;
}

void AccountServiceDouble::release_held() {
    std::lock_guard lock(mutex_);
    // Bumping the generation frees only the handlers that are waiting now. A request that arrives
    // later under a hold switch records the new generation and waits for the next release.
    ++release_generation_;
    released_.notify_all();
}

std::vector<LoggedRequest> AccountServiceDouble::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can read it while handlers keep appending.
    return log_;
}

std::size_t AccountServiceDouble::held_count() const {
    std::lock_guard lock(mutex_);
    return held_;
}

// Every request is logged, even on routes with no switch. The switch is copied, so the switch in
// force when the request arrived still applies if set_switch() runs during the hold.
bool AccountServiceDouble::intercept(Route route, const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    LoggedRequest logged{req.method, req.path, {}, req.body};
    for (const auto& [name, value] : req.headers)
        logged.headers.emplace(name, value);
    log_.push_back(std::move(logged));
    const auto found = switches_.find(route);
    if (found == switches_.end()) return false;
    const RouteSwitch s = found->second;
    if (s.hold) {
        ++held_;
        const std::uint64_t generation = release_generation_;
        // The wait releases mutex_, so other handlers and the test's calls go on meanwhile. It
        // ends on release_held() or on destruction.
        released_.wait(lock, [&] { return stopping_ || release_generation_ != generation; });
        --held_;
    }
    if (s.no_answer) {
        res.status = s.status.value_or(200);
        // The provider declares 16 bytes and then refuses to write any, so the status and headers
        // go out and the connection is then dropped with no body.
        res.set_content_provider(16, "text/plain",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return true;
    }
    if (!s.status && !s.body) return false; // held, then answered as usual
    res.status = s.status.value_or(200);
    // A switch that sets only a status answers with an empty body.
    res.set_content(s.body.value_or(""), "text/plain");
    return true;
}

void AccountServiceDouble::answer_token(httplib::Response& res, const TokenContent& content) {
    Signing signing;
    std::uint64_t issued;
    {
        // Takes the signing choice and the clock together under the lock, so one token never mixes
        // values from concurrent set_signing() and set_now() calls.
        std::lock_guard lock(mutex_);
        signing = signing_;
        issued = now_;
    }
    res.status = 200;
    res.set_content(mint(TokenV1{issued, content}, signing), "text/plain");
}

std::optional<TokenContent> AccountServiceDouble::logged_in(const httplib::Request& req) {
    // Needs exactly one token header: a missing or repeated header gives nullopt.
    if (req.get_header_value_count(std::string(kAuthJwtHeader)) != 1) return std::nullopt;
    const auto key = net::Ed25519PublicKey::from_pem(key_.public_key_pem());
    // Validates against key_ at the double's clock. Only login tokens pass, so a publishing or
    // proof token sent as a login makes the routes answer 401.
    auto content = validate_token(req.get_header_value(std::string(kAuthJwtHeader)), *key,
                                  UnixTime{static_cast<std::int64_t>(now()), 0});
    if (!content || !std::holds_alternative<TokenContent::TormuvaleAuth>(content->value)) return std::nullopt;
    return std::move(*content);
}

void AccountServiceDouble::routes(httplib::Server& server) {
    // The body is the raw ticket and must match a key from add_steam_ticket() exactly. Any other
    // body gets 401.
    server.Post(std::string(kSteamLoginPath), [this](const httplib::Request& req, httplib::Response& res) {
        if (intercept(Route::SteamLogin, req, res)) return;
        std::optional<std::pair<std::string, UserDisplayInfo>> user;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = tickets_.find(req.body); found != tickets_.end()) user = found->second;
        }
        if (!user) {
            res.status = 401;
            return;
        }
        answer_token(res, TokenContent{TokenContent::TormuvaleAuth{TormuvaleAuthClaims{
                              AuthProvider{AuthProvider::Steam{user->first}}, user->second}}});
    });
    server.Post(
        std::string(kMintPublishingPath), [this](const httplib::Request& req, httplib::Response& res) {
            if (intercept(Route::MintPublishing, req, res)) return;
            auto login = logged_in(req);
            if (!login) {
                res.status = 401;
                return;
            }
            // A body that does not decode as the lifespan record gets 400, but only after the
            // login check has passed.
            const auto body = json::decode<LifespanBody>(req.body);
            if (!body) {
                res.status = 400;
                return;
            }
            // login holds the login alternative, because logged_in() accepts nothing else.
            auto claims = *std::move(*login).into_tormuvale_auth();
            answer_token(res, TokenContent{TokenContent::GameServerPublishing{GameServerPublishingClaims{
                                  std::move(claims.user_id), body->lifespan_in_seconds}}});
        });
    server.Post(std::string(kMintProofPath), [this](const httplib::Request& req, httplib::Response& res) {
        if (intercept(Route::MintProof, req, res)) return;
        auto login = logged_in(req);
        if (!login) {
            res.status = 401;
            return;
        }
        auto claims = *std::move(*login).into_tormuvale_auth();
        answer_token(res, TokenContent{TokenContent::PeerOwnershipProof{PeerOwnershipProofClaims{
                              std::move(claims.user_id), std::move(claims.display_info)}}});
    });
    // Publishes only key_. Tokens minted with SecondKey therefore do not match the key served
    // here.
    server.Get(std::string(kJwtPubkeyPath), [this](const httplib::Request& req, httplib::Response& res) {
        if (intercept(Route::JwtPubkey, req, res)) return;
        res.status = 200;
        res.set_content(key_.public_key_pem(), "application/x-pem-file");
    });
}

} // namespace quarvane::online::testing
