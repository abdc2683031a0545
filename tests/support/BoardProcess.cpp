#include "support/BoardProcess.h"

#include <QHostAddress>
#include <QTcpServer>

namespace numora::test {

int ClosedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

QProcessEnvironment BoardEnvironment(const QString& platform) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!platform.isEmpty())
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("NUMORA_UPDATE_URL"),
                       QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort()));
    return environment;
}

} // namespace numora::test
