#include "update/UpdateServer.h"

#include "platform/EndRequest.h"
#include "platform/StopSignals.h"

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

bool UpdateAbandoned() {
    if (EndRequest::filed())
        return true;
    if (!StopSignals::received())
        return false;
    EndRequest::file(0);
    return true;
}

} // namespace numora
