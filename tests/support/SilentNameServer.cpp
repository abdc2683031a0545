/*
 * Takes DNS queries on a loopback address and counts them without replying. The constructor does
 * all the setup: it binds the socket, writes the resolv.conf naming the address and starts the
 * thread, or stops early with a text in FError. The thread in run() reports through atomics, so
 * the counters can be read while it works.
 */
#include "support/SilentNameServer.h"

#include "support/UpdateFixtures.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace numora::test {

SilentNameServer::SilentNameServer() {
    FSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FSocket < 0) {
        FError = QStringLiteral("no socket: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Port 53 is fixed by resolv.conf; an address of 127/8 of its own keeps
    // it apart from a local resolver and from other test programs.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    // Starting with "in use" lets the loop begin; only that error leads to another address, so a
    // lack of rights ends it at once.
    int error = EADDRINUSE;
    for (int attempt = 0; attempt < 20 && error == EADDRINUSE; ++attempt) {
        // Gives 127.53.x.y with the random number in the last two bytes: 258 is 1 * 256 + 2, so
        // the address is 127.53.1.2.
        const quint32 host =
            (127u << 24) | (53u << 16) | QRandomGenerator::global()->bounded(1, 65000);
        address.sin_addr.s_addr = htonl(host);
        error =
            ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
    }
    if (error != 0) {
        FError = QStringLiteral("cannot listen on port 53 (needs root): ") +
                 QString::fromLocal8Bit(std::strerror(error));
        return;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    if (!WriteFile(resolvConf(),
                   QByteArray("nameserver ") + text + "\noptions timeout:30 attempts:1\n")) {
        FError = QStringLiteral("cannot write ") + resolvConf();
        return;
    }
    FThread = std::thread([this] { run(); });
}

SilentNameServer::~SilentNameServer() {
    FStop = true;
    // The thread must be finished before the socket is closed, since it still polls that
    // descriptor.
    if (FThread.joinable())
        FThread.join();
    if (FSocket >= 0)
        ::close(FSocket);
}

void SilentNameServer::run() {
    while (!FStop) {
        pollfd waiting{FSocket, POLLIN, 0};
        // The 100 ms limit lets the loop notice FStop when no query arrives.
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        char query[4096];
        if (::recv(FSocket, query, sizeof query, 0) < 0)
            continue;
        std::chrono::steady_clock::rep none = 0;
        // Succeeds only while the stored time is still 0, so later queries leave the first time
        // alone. A failed exchange overwrites none, which is why it is set anew each round.
        FFirstQuery.compare_exchange_strong(
            none, std::chrono::steady_clock::now().time_since_epoch().count());
        // Counted after the time is stored, so whoever sees a count above 0 also finds
        // firstQuery() set.
        ++FQueries;
    }
}

} // namespace numora::test
