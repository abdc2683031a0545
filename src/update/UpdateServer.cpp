/*
 * Settles which server updates come from and builds the HTTP clients for it, which share one idle
 * limit and one abandon check, so that a stop signal can end a running request.
 */
#include "update/UpdateServer.h"

#include "platform/modal/EndRequest.h"
#include "platform/service/StopSignals.h"

#include <QtGlobal>

namespace numora {

QString UpdateServerAddress() {
    if (!qEnvironmentVariableIsSet("NUMORA_UPDATE_URL"))
        return QStringLiteral("http://update.numora.local:80");
    QString address = qEnvironmentVariable("NUMORA_UPDATE_URL").trimmed();
    if (address.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return {};
    // "host//" becomes "host"; a value of slashes alone ends up empty, which also switches the
    // self-update off.
    while (address.endsWith(u'/'))
        address.chop(1);
    return address;
}

bool UpdateAbandoned() {
    if (EndRequest::filed())
        return true;
    // A stop signal is turned into an end request only when none is filed yet.
    if (!StopSignals::received())
        return false;
    EndRequest::file(0);
    return true;
}

HttpClient UpdateServerRequest(int totalMs, qint64 maxBytes) {
    HttpClient client;
    client.setIdleTimeoutMs(5000);
    client.setTotalTimeoutMs(totalMs);
    client.setMaxBodyBytes(maxBytes);
    client.setAbandon(&UpdateAbandoned);
    return client;
}

} // namespace numora
