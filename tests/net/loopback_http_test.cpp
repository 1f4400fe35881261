#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/net/certificate.h"
#include "tests/common/temp_dir.h"
#include "tests/net/loopback_http.h"

namespace quarvane::net {
namespace {

using testing::LoopbackHttpServer;

// The helper serves plain HTTP, and HTTPS that a client checking against the issuing authority
// accepts and one trusting another authority refuses.
TEST(LoopbackHttpServer, ServesHttpAndVerifiableHttps) {
    auto authority = generate_certificate_authority("Quarvane test authority");
    ASSERT_TRUE(authority.has_value());
    auto other_authority = generate_certificate_authority("Someone else");
    ASSERT_TRUE(other_authority.has_value());
    auto issued = issue_certificate(*authority, default_server_names());
    ASSERT_TRUE(issued.has_value());
    struct Case {
        const char* name;
        std::optional<CertifiedKey> certificate; // none: plain HTTP
        const CertifiedKey* trusted;
        bool answered;
    };
    const Case cases[] = {
        {"plain HTTP", std::nullopt, nullptr, true},
        {"HTTPS, the issuer trusted", *issued, &*authority, true},
        {"HTTPS, another authority trusted", *issued, &*other_authority, false},
    };
    const auto routes = [](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<LoopbackHttpServer> server;
        if (c.certificate) {
            server.emplace(routes, *c.certificate);
        } else {
            server.emplace(routes);
        }
        EXPECT_EQ(server->url().starts_with("https://"), c.certificate.has_value());
        httplib::Client client(server->url());
        const test::TempDir files;
        if (c.trusted) {
            const auto ca = files.write("ca.pem", testing::pem("CERTIFICATE", c.trusted->certificate_der));
            client.set_ca_cert_path(ca.c_str());
            client.enable_server_certificate_verification(true);
        }
        const auto res = client.Get("/hello");
        ASSERT_EQ(static_cast<bool>(res), c.answered) << httplib::to_string(res.error());
        if (!res) {
            EXPECT_EQ(res.error(), httplib::Error::SSLServerVerification) << httplib::to_string(res.error());
            continue;
        }
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, "hello");
    }
}

} // namespace
} // namespace quarvane::net
