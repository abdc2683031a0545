#pragma once

#include "support/LocalHttpServer.h"

#include <QString>
#include <QTemporaryDir>

namespace numora::test {

// Certificates made with openssl for one test: a certificate authority of
// its own, a server certificate for 127.0.0.1 that it signed, a self-signed
// one that no authority vouches for, and the system's certificate bundle
// with the test authority added, as the store of a site that trusts it
// would be (bind-mounted over the system's bundle for a program under test).
class TestCertificates {
public:
    TestCertificates();

    // Empty when everything was made, else openssl's complaint.
    const QString& error() const { return FError; }

    LocalHttpServer::Tls signedByAuthority() const;
    LocalHttpServer::Tls selfSigned() const;
    QString bundle() const { return file(QStringLiteral("bundle.crt")); }

    // The bundle of the system that bundle() extends.
    static QString systemBundle() { return QStringLiteral("/etc/ssl/certs/ca-certificates.crt"); }

private:
    QString file(const QString& name) const { return FDir.filePath(name); }
    QString make();

    QTemporaryDir FDir;
    QString FError;
};

} // namespace numora::test
