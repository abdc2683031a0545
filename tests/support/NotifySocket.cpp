/*
 * Receives datagrams on a uniquely named Unix socket and keeps each text with the sender's uid and
 * pid. The constructor binds the socket and ties it to a notifier, which calls readAll() from the
 * event loop, so a test must let events run before it counts messages. A negative FFd marks a
 * set-up that failed.
 */
#include "support/NotifySocket.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace numora::test {

NotifySocket::NotifySocket() {
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FFd < 0)
        return;
    FName = QStringLiteral("@numora-test-%1-%2")
                .arg(::getpid())
                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The @ stands for the leading zero byte of a Linux abstract name, which leaves no file
    // behind. That byte is already zero in address, so the name is copied in after it.
    const QByteArray abstractName = FName.mid(1).toLatin1();
    std::memcpy(address.sun_path + 1, abstractName.constData(), abstractName.size());
    // Exact, because trailing zero bytes would count as part of an abstract name.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstractName.size());
    const int on = 1;
    // SO_PASSCRED makes the kernel attach the sender's credentials, which readAll() looks for.
    if (::bind(FFd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::setsockopt(FFd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        ::close(FFd);
        FFd = -1;
        return;
    }
    FNotifier = new QSocketNotifier(FFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &NotifySocket::readAll);
}

NotifySocket::~NotifySocket() {
    if (FFd >= 0)
        ::close(FFd);
}

int NotifySocket::count(const QString& text) const {
    int n = 0;
    for (const Message& message : FMessages)
        n += message.text == text ? 1 : 0;
    return n;
}

void NotifySocket::readAll() {
    for (;;) {
        char buffer[4096];
        iovec io{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t size = ::recvmsg(FFd, &header, 0);
        // The socket does not block, so an empty queue ends the loop here, after all waiting
        // datagrams are taken.
        if (size < 0)
            return;
        // The uid ~0u and pid -1 remain when no credentials came along; text beyond 4096 bytes is
        // cut off.
        Message message{QString::fromUtf8(buffer, size).trimmed(), ~0u, -1};
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                // Copied because CMSG_DATA need not be aligned for a ucred.
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                message.uid = credentials.uid;
                message.pid = credentials.pid;
            }
        }
        FMessages << message;
    }
}

} // namespace numora::test
