#pragma once

#include <httplib.h>

#include <QString>

#include <functional>
#include <memory>
#include <thread>

namespace numora::test {

// An HTTP server on 127.0.0.1, on a free port, answering from a thread of the
// test process. The routes are set before it listens; it stops (and waits for
// its handlers) when destroyed. Given a certificate and its key (PEM files),
// it speaks https.
class LocalHttpServer {
public:
    struct Tls {
        QString certificate;
        QString key;
    };

    explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes);
    LocalHttpServer(const std::function<void(httplib::Server&)>& routes, const Tls& tls);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return FPort; }
    // "http://127.0.0.1:PORT" (or "https://..."), without a trailing "/".
    QString address() const;

private:
    void listen(const std::function<void(httplib::Server&)>& routes);

    std::unique_ptr<httplib::Server> FServer;
    bool FTls = false;
    int FPort = -1;
    std::thread FThread;
};

} // namespace numora::test
