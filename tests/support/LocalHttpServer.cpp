#include "support/LocalHttpServer.h"

#include <QFile>

#include <chrono>

namespace numora::test {

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& routes)
    : FServer(std::make_unique<httplib::Server>()) {
    listen(routes);
}

LocalHttpServer::LocalHttpServer(const std::function<void(httplib::Server&)>& routes,
                                 const Tls& tls)
    : FServer(std::make_unique<httplib::SSLServer>(QFile::encodeName(tls.certificate).constData(),
                                                   QFile::encodeName(tls.key).constData())),
      FTls(true) {
    if (FServer->is_valid())
        listen(routes);
}

void LocalHttpServer::listen(const std::function<void(httplib::Server&)>& routes) {
    routes(*FServer);
    // Bound and listening before the thread starts: a client that connects
    // at once waits in the backlog instead of being refused.
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        return;
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // stop() only ends a server that runs: one asked to stop before its
    // thread got going would listen on for ever.
    for (int waited = 0; !FServer->is_running() && waited < 5000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHttpServer::~LocalHttpServer() {
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString LocalHttpServer::address() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(FTls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(FPort);
}

} // namespace numora::test
