#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace numora::test {

// A name server that takes every query and answers none, as a broken or
// unreachable DNS server looks to a resolver: a UDP socket on port 53 of a
// free loopback address of its own (root only), and a resolv.conf that names
// it alone, with glibc's wait for an answer raised to 30 s. A program sees it
// when that file is bind-mounted over /etc/resolv.conf in a mount namespace
// of its own (BoardRun::bindMount).
class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    // Empty when it listens, else why not.
    const QString& error() const { return FError; }
    QString resolvConf() const { return FDir.filePath(QStringLiteral("resolv.conf")); }

    int queries() const { return FQueries; }
    // When the first query came (steady clock); the epoch before any.
    std::chrono::steady_clock::time_point firstQuery() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(FFirstQuery.load()));
    }

private:
    void run();

    QTemporaryDir FDir;
    QString FError;
    int FSocket = -1;
    std::atomic<bool> FStop = false;
    std::atomic<int> FQueries = 0;
    std::atomic<std::chrono::steady_clock::rep> FFirstQuery = 0;
    std::thread FThread;
};

} // namespace numora::test
