#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace numora {

// A small blocking HTTP client: one GET into memory per call, straight to
// the server (no proxy). Redirections are not followed and only http and
// https are spoken; an https server must show a certificate for its name
// that the system's certificate store vouches for. Every deadline covers the
// name lookup too: a name server that does not answer is left behind, never
// waited for.
class HttpClient {
public:
    struct Response {
        bool answered = false; // a status line arrived
        long status = 500;     // stays 500 when no status line arrived
        QString reason;        // reason phrase of the (last) status line
        QString statusLine;    // that status line, without its line end
        QByteArray body;
        QString error;          // why the transfer failed; empty when it completed
        bool abandoned = false; // given up because the caller asked to
        bool completed() const { return error.isEmpty(); }
    };

    // Extra request header lines, "Name: value".
    void setHeaders(const QList<QByteArray>& headers) { FHeaders = headers; }
    // Bounds the connect, so that an unreachable server does not hold us long.
    void setConnectTimeoutMs(int ms) { FConnectTimeoutMs = ms; }
    // Gives up when no byte has arrived for this long; 0 waits for ever.
    void setIdleTimeoutMs(int ms) { FIdleTimeoutMs = ms; }
    // Gives up when the whole request has taken this long; 0 sets no bound.
    void setTotalTimeoutMs(int ms) { FTotalTimeoutMs = ms; }
    // Gives up on an answer body larger than this; 0 takes any size.
    void setMaxBodyBytes(qint64 bytes) { FMaxBodyBytes = bytes; }
    // Asked several times a second while a request runs; true gives it up
    // (within a tenth of a second), as abandoned.
    void setAbandon(const std::function<bool()>& abandon) { FAbandon = abandon; }

    Response get(const QString& url) const;

private:
    QList<QByteArray> FHeaders;
    int FConnectTimeoutMs = 3000;
    int FIdleTimeoutMs = 0;
    int FTotalTimeoutMs = 0;
    qint64 FMaxBodyBytes = 0;
    std::function<bool()> FAbandon;
};

} // namespace numora
