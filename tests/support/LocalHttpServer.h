#pragma once

#include <httplib.h>

#include <QString>

#include <functional>
#include <thread>

namespace numora::test {

// An HTTP server on 127.0.0.1, on a free port, answering from a thread of the
// test process. The routes are set before it listens; it stops (and waits for
// its handlers) when destroyed.
class LocalHttpServer {
public:
    explicit LocalHttpServer(const std::function<void(httplib::Server&)>& routes);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return FPort; }
    // "http://127.0.0.1:PORT", without a trailing "/".
    QString address() const;

private:
    httplib::Server FServer;
    int FPort = -1;
    std::thread FThread;
};

} // namespace numora::test
