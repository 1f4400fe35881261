#pragma once

// An HTTP or HTTPS server on loopback for tests: an ephemeral port, the routes the test sets, and a
// thread of its own. Doubles of the services the game asks over HTTPS grow from it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <gnutls/gnutls.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/net/certificate.h"
#include "tests/common/temp_dir.h"

namespace quarvane::net::testing {

// DER bytes in their PEM form under `label` ("CERTIFICATE", "PRIVATE KEY"); empty when GnuTLS
// refuses.
inline std::string pem(const char* label, std::span<const std::uint8_t> der) {
    const gnutls_datum_t in{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
    gnutls_datum_t out{};
    if (gnutls_pem_base64_encode2(label, &in, &out) != 0) return {};
    std::string text(reinterpret_cast<const char*>(out.data), out.size);
    gnutls_free(out.data);
    return text;
}

class LoopbackHttpServer {
public:
    // Sets the server's routes; runs before the server listens, since they cannot change after.
    using Routes = std::function<void(httplib::Server&)>;

    // Plain HTTP.
    explicit LoopbackHttpServer(const Routes& routes) : server_(std::make_unique<httplib::Server>()) {
        start(routes);
    }
    // HTTPS with `certificate`, whose names should include "127.0.0.1".
    LoopbackHttpServer(const Routes& routes, const CertifiedKey& certificate) : https_(true) {
        // The server reads its files once, as it is made.
        const test::TempDir files;
        const auto cert = files.write("certificate.pem", pem("CERTIFICATE", certificate.certificate_der));
        const auto key = files.write("key.pem", pem("PRIVATE KEY", certificate.private_key_pkcs8_der));
        server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        EXPECT_TRUE(server_->is_valid()) << "the certificate or its key was refused";
        start(routes);
    }
    ~LoopbackHttpServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return static_cast<std::uint16_t>(port_); }
    // "http://127.0.0.1:{port}", or https.
    std::string url() const {
        return (https_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
    }

private:
    void start(const Routes& routes) {
        routes(*server_);
        // A loaded machine (sanitizers, parallel tests) can take seconds over a TLS handshake or a
        // request: the library's few seconds would end a connection mid-handshake, and the client would
        // read it as a failure of the code under test.
        server_->set_read_timeout(std::chrono::seconds(60));
        server_->set_write_timeout(std::chrono::seconds(60));
        port_ = server_->bind_to_any_port("127.0.0.1");
        EXPECT_GT(port_, 0) << "no loopback port to listen on";
        if (port_ <= 0) return;
        // The accept loop makes its worker threads once it runs: the constructor returns after that,
        // so that tests counting the process's threads count them from the start.
        server_->new_task_queue = [this, make = server_->new_task_queue] {
            httplib::TaskQueue* queue = make();
            workers_made_ = true;
            return queue;
        };
        thread_ = std::thread([this] {
            server_->listen_after_bind();
            listen_ended_ = true;
        });
        // stop() before the accept loop runs would be lost and leave the loop running for ever.
        while (!(server_->is_running() && workers_made_) && !listen_ended_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    bool https_ = false;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> listen_ended_ = false;
    std::atomic<bool> workers_made_ = false;
    std::thread thread_;
};

} // namespace quarvane::net::testing
