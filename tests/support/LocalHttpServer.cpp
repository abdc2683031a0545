#include "support/LocalHttpServer.h"

#include <chrono>

namespace numora::test {

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& routes) {
    routes(FServer);
    // Bound and listening before the thread starts: a client that connects
    // at once waits in the backlog instead of being refused.
    FPort = FServer.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        return;
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() only ends a server that runs: one asked to stop before its
    // thread got going would listen on for ever.
    for (int waited = 0; !FServer.is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHttpServer::~LocalHttpServer() {
    FServer.stop();
    if (FThread.joinable())
        FThread.join();
}

QString LocalHttpServer::address() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(FPort);
}

} // namespace numora::test
