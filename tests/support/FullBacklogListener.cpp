#include "support/FullBacklogListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace numora::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// True when a connect to the port completes; a connect that hangs is kept
// open (its socket stays in `clients`) so that the queue stays full.
bool connectCompletes(int port, std::vector<int>& clients) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    clients.push_back(fd);
    sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return true;
    pollfd waiting{fd, POLLOUT, 0};
    // On loopback a connect with room in the queue completes at once.
    return ::poll(&waiting, 1, 300) == 1;
}

} // namespace

FullBacklogListener::FullBacklogListener() {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(FListener, 0) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    FPort = ntohs(address.sin_port);
    for (int attempt = 0; attempt < 16 && !FSaturated; ++attempt)
        FSaturated = !connectCompletes(FPort, FClients);
}

FullBacklogListener::~FullBacklogListener() {
    for (const int fd : FClients)
        ::close(fd);
    if (FListener >= 0)
        ::close(FListener);
}

} // namespace numora::test
