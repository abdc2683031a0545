#include "update/UpdateServer.h"

#include <QtGlobal>

namespace numora {

QString UpdateServerAddress() {
    QString address = qEnvironmentVariable("NUMORA_UPDATE_URL").trimmed();
    if (address.isEmpty())
        address = QStringLiteral("http://update.numora.local:80");
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

} // namespace numora
