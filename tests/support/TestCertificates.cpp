/*
 * Builds a small certificate chain in a temporary folder by running openssl step by step, all of
 * it in the constructor. The first failure stops the work and stays in FError, so error() has to
 * be empty before the file names handed out are of use. The files live as long as the object,
 * since FDir removes them with it.
 */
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
    using namespace Qt::StringLiterals;
    const QString openssl = QStringLiteral("openssl");
    // Clients match the address against subjectAltName rather than the common name, so both server
    // certificates carry this text: one through server.ext, the other through -addext.
    const QString serverName = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
    if (!WriteFile(file(QStringLiteral("server.ext")),
                   serverName.toUtf8() +
                       "\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"))
        return QStringLiteral("cannot write the extensions file");
    // The order matters: the third step signs server.csr from the second with ca.crt and ca.key
    // from the first. -CAcreateserial makes the serial number file, which a fresh folder lacks.
    // The last step depends on none of the others.
    const QList<QStringList> steps{
        QStringList{u"req"_s, u"-x509"_s} + NewKey +
            QStringList{u"-keyout"_s, file(u"ca.key"_s), u"-out"_s, file(u"ca.crt"_s), u"-days"_s,
                        u"2"_s, u"-subj"_s, u"/CN=NUMORA test authority"_s, u"-addext"_s,
                        u"basicConstraints=critical,CA:TRUE"_s, u"-addext"_s,
                        u"keyUsage=critical,keyCertSign,cRLSign"_s},
        QStringList{u"req"_s} + NewKey +
            QStringList{u"-keyout"_s, file(u"server.key"_s), u"-out"_s, file(u"server.csr"_s),
                        u"-subj"_s, u"/CN=127.0.0.1"_s},
        QStringList{u"x509"_s, u"-req"_s, u"-in"_s, file(u"server.csr"_s), u"-CA"_s,
                    file(u"ca.crt"_s), u"-CAkey"_s, file(u"ca.key"_s), u"-CAcreateserial"_s,
                    u"-out"_s, file(u"server.crt"_s), u"-days"_s, u"2"_s, u"-extfile"_s,
                    file(u"server.ext"_s)},
        QStringList{u"req"_s, u"-x509"_s} + NewKey +
            QStringList{u"-keyout"_s, file(u"self.key"_s), u"-out"_s, file(u"self.crt"_s),
                        u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s, u"-addext"_s,
                        serverName},
    };
    for (const QStringList& step : steps) {
        if (QString failure = RunProgram(openssl, step); !failure.isEmpty())
            return failure;
    }
    const QByteArray system = ReadFile(systemBundle());
    if (system.isEmpty())
        return systemBundle() + QStringLiteral(" is missing (package ca-certificates)");
    // The newline between keeps the authority's BEGIN line on a line of its own, even when the
    // system's bundle ends without one.
    if (!WriteFile(bundle(), system + '\n' + ReadFile(file(QStringLiteral("ca.crt")))))
        return QStringLiteral("cannot write the bundle");
    return {};
}

} // namespace numora::test
