#include "platform/firebird/Status.h"

#include "platform/firebird/Client.h"
#include "platform/text/AnsiCodec.h"

#include <ibase.h>
#include <iberror.h>

#include <algorithm>

namespace numora::fb {

namespace {

// The codes with which a refused, failed or lost connection is reported.
bool isNetworkCode(ISC_STATUS code) {
    switch (code) {
    case isc_network_error:
    case isc_net_connect_err:
    case isc_net_connect_listen_err:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_net_server_shutdown:
    case isc_connect_reject: // also what a server that never answers the attach gives
        return true;
    default:
        return false;
    }
}

} // namespace

QString HostOf(const QString& databaseName) {
    QString host;
    if (databaseName.startsWith(u'[')) {
        const qsizetype close = databaseName.indexOf(u']');
        if (close < 0)
            return {};
        host = databaseName.mid(1, close - 1);
    } else {
        const qsizetype colon = databaseName.indexOf(u':');
        if (colon <= 0)
            return {};
        host = databaseName.left(colon);
        const qsizetype slash = host.indexOf(u'/');
        if (slash >= 0)
            host.truncate(slash);
    }
    return host;
}

FbError ErrorOf(Firebird::IStatus* status, const QString& host) {
    QByteArray text(4096, Qt::Uninitialized);
    unsigned length = util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    if (length >= static_cast<unsigned>(text.size())) {
        text.resize(64 * 1024);
        length = util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    }
    text.truncate(std::min<qsizetype>(length, text.size()));

    // The client's lines, the further ones already marked with '-'.
    QString message = AnsiCodec::toUnicode(text).trimmed();

    long first = 0;
    bool network = false;
    for (const ISC_STATUS* v = status->getErrors(); v && v[0] != isc_arg_end;) {
        if (v[0] == isc_arg_gds) {
            if (first == 0)
                first = static_cast<long>(v[1]);
            network = network || isNetworkCode(v[1]);
        }
        v += v[0] == isc_arg_cstring ? 3 : 2;
    }

    // A connection lost after the attach reads "Error reading data from the
    // connection." only; the program ends on a lost connection by looking for
    // the client's own first line, so it is put in front.
    static const QString kNetworkRequest = QStringLiteral("network request to host");
    if (network && !host.isEmpty() && !message.contains(kNetworkRequest)) {
        message = QStringLiteral("Unable to complete network request to host \"%1\".\n-%2")
                      .arg(host, message);
    }
    return FbError(message, first);
}

} // namespace numora::fb
