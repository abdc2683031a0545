#include "support/TestCertificates.h"

#include "support/UpdateFixtures.h"

namespace numora::test {

namespace {

// A small key that every TLS library takes.
const QStringList NewKey{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                         QStringLiteral("-nodes")};

} // namespace

TestCertificates::TestCertificates() {
    FError = FDir.isValid() ? make() : QStringLiteral("no temporary folder");
}

LocalHttpServer::Tls TestCertificates::signedByAuthority() const {
    return {file(QStringLiteral("server.crt")), file(QStringLiteral("server.key"))};
}

LocalHttpServer::Tls TestCertificates::selfSigned() const {
    return {file(QStringLiteral("self.crt")), file(QStringLiteral("self.key"))};
}

QString TestCertificates::make() {
    const QString openssl = QStringLiteral("openssl");
    const QString serverName = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    if (!WriteFile(file(QStringLiteral("server.ext")),
                   serverName.toUtf8() +
                       "\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"))
        return QStringLiteral("cannot write the extensions file");
    const QList<QStringList> steps{
        QStringList{"req", "-x509"} + NewKey +
            QStringList{"-keyout", file("ca.key"), "-out", file("ca.crt"), "-days", "2", "-subj",
                        "/CN=NUMORA test authority", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req"} + NewKey +
            QStringList{"-keyout", file("server.key"), "-out", file("server.csr"), "-subj",
                        "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.crt"), "-CAkey",
                    file("ca.key"), "-CAcreateserial", "-out", file("server.crt"), "-days", "2",
                    "-extfile", file("server.ext")},
        QStringList{"req", "-x509"} + NewKey +
            QStringList{"-keyout", file("self.key"), "-out", file("self.crt"), "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", serverName},
    };
    for (const QStringList& step : steps) {
        if (QString failure = RunProgram(openssl, step); !failure.isEmpty())
            return failure;
    }
    const QByteArray system = ReadFile(systemBundle());
    if (system.isEmpty())
        return systemBundle() + QStringLiteral(" is missing (package ca-certificates)");
    if (!WriteFile(bundle(), system + '\n' + ReadFile(file(QStringLiteral("ca.crt")))))
        return QStringLiteral("cannot write the bundle");
    return {};
}

} // namespace numora::test
