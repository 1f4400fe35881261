#pragma once

// Where the online services are. The addresses are constants of the build; tests and the in-process
// harness replace them for the whole process with replace_online_endpoints(). Nothing the shipped
// program reads (a file, a variable, an argument) can change them, so a login token only ever goes
// to the build's own account service.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarvane::online {

struct OnlineEndpoints {
    // Base addresses ("https://host", no port, no trailing "/"), without and with `use_dev_infra`.
    std::string account_service;
    std::string account_service_dev;
    std::string matches_service;
    std::string matches_service_dev;
    std::uint16_t listings_reader_port = 8432;
    std::uint16_t listing_publisher_port = 8433;
    // An extra authority that tests trust: its DER for WebTransport clients, and the same in a PEM
    // file for the HTTP client (which then trusts it alone). None in the shipped program.
    std::optional<std::vector<std::uint8_t>> test_authority_der;
    std::optional<std::string> test_authority_pem_file;

    // The build's own: "https://user-auth." and so on before the build's service domain.
    static OnlineEndpoints built_in();
};

// A copy of the process's endpoints.
OnlineEndpoints online_endpoints();
// Replaces the process's endpoints; for tests and the in-process harness only.
void replace_online_endpoints(OnlineEndpoints endpoints);

// The account service's base address: "https://user-auth." (or "https://user-auth-test." with
// `use_dev_infra`) and the service domain.
std::string account_service_base_url(bool use_dev_infra);
// The base address followed by "/v1/jwt-pubkey".
std::string jwt_pubkey_url(bool use_dev_infra);

} // namespace quarvane::online
