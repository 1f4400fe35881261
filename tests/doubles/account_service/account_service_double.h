#pragma once

// A local account service over HTTPS on loopback, for tests and benchmarks: its own certificate
// authority (handed to the client through the process's endpoints), its own Ed25519 key, a clock the
// test sets, the four routes, a log of what arrived and switches that make each route misbehave.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/certificate.h"
#include "core/online/endpoints.h"
#include "core/online/tokens.h"
#include "tests/common/temp_dir.h"
#include "tests/doubles/account_service/ed25519_signer.h"
#include "tests/net/loopback_http.h"

namespace quarvane::online::testing {

enum class Route { SteamLogin, MintPublishing, MintProof, JwtPubkey };

// How a route misbehaves; the default answers normally.
struct RouteSwitch {
    std::optional<int> status;       // answer with this status...
    std::optional<std::string> body; // ...and this body instead of the usual one
    bool hold = false;               // keep the answer back until release_held() or the end
    bool no_answer = false;          // send the status line, then drop the connection
};

// How the minting routes sign.
enum class Signing { OwnKey, SecondKey, Hs256Header };

struct LoggedRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> headers; // names as they arrived
    std::string body;
};

class AccountServiceDouble {
public:
    AccountServiceDouble();
    ~AccountServiceDouble();
    AccountServiceDouble(const AccountServiceDouble&) = delete;
    AccountServiceDouble& operator=(const AccountServiceDouble&) = delete;

    // "https://127.0.0.1:port"
    std::string base_url() const { return http_->url(); }
    // Both flags' account addresses point here; the test authority is this double's.
    OnlineEndpoints endpoints() const;
    const std::string& authority_pem_file() const { return authority_pem_file_; }
    // The test authority itself, so that the other services' doubles can be issued certificates.
    const net::CertifiedKey& authority() const { return authority_; }

    const Ed25519Signer& key() const { return key_; }
    const Ed25519Signer& second_key() const { return second_key_; }

    void set_now(std::uint64_t seconds_since_unix_epoch);
    std::uint64_t now() const;

    // A ticket buffer whose bytes log in this Steam user.
    void add_steam_ticket(std::string ticket_bytes, std::string steam_id, UserDisplayInfo display_info);

    // Minting as the routes do, signed with the own key unless told otherwise.
    std::string mint(const TokenV1& token, Signing signing = Signing::OwnKey) const;
    std::string mint_login(const AuthProvider& user, const UserDisplayInfo& display_info,
                           std::optional<std::uint64_t> issued_at = std::nullopt) const;

    void set_switch(Route route, RouteSwitch s);
    void set_signing(Signing signing);
    // Lets every held answer go.
    void release_held();

    std::vector<LoggedRequest> requests() const;
    std::size_t held_count() const;

private:
    void routes(httplib::Server& server);
    // The route's switch, logging the request; true when the switch answered.
    bool intercept(Route route, const httplib::Request& req, httplib::Response& res);
    void answer_token(httplib::Response& res, const TokenContent& content);
    std::optional<TokenContent> logged_in(const httplib::Request& req);

    test::TempDir files_;
    std::string authority_pem_file_;
    net::CertifiedKey authority_;
    std::vector<std::uint8_t> authority_der_;
    Ed25519Signer key_;
    Ed25519Signer second_key_;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t release_generation_ = 0;
    bool stopping_ = false;
    std::size_t held_ = 0;
    std::uint64_t now_ = 1'700'000'000;
    std::map<std::string, std::pair<std::string, UserDisplayInfo>> tickets_;
    std::map<Route, RouteSwitch> switches_;
    Signing signing_ = Signing::OwnKey;
    std::vector<LoggedRequest> log_;

    // Last, so that it stops before what its handlers use goes.
    std::unique_ptr<net::testing::LoopbackHttpServer> http_;
};

// Points the process's endpoints at a double while it lives, then back at the build's own.
class ScopedEndpoints {
public:
    explicit ScopedEndpoints(OnlineEndpoints endpoints) { replace_online_endpoints(std::move(endpoints)); }
    ~ScopedEndpoints() { replace_online_endpoints(OnlineEndpoints::built_in()); }
    ScopedEndpoints(const ScopedEndpoints&) = delete;
    ScopedEndpoints& operator=(const ScopedEndpoints&) = delete;
};

} // namespace quarvane::online::testing
