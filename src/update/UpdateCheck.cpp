#include "update/UpdateCheck.h"

#include "data/Health.h"
#include "data/TDM.h"
#include "platform/net/HttpClient.h"
#include "platform/service/Log.h"
#include "platform/text/Text.h"
#include "update/FileVersionNumber.h"
#include "update/PackageSignature.h"
#include "update/UpdateLog.h"
#include "update/UpdateServer.h"
#include "update/VersionFile.h"

namespace numora {

namespace {

// A version file is a few lines; anything far larger is not one.
constexpr qint64 MaxVersionFileBytes = 1 << 20;
// Start-up waits for the check: a server that accepts and then stalls or
// trickles must not hold the board back longer than this.
constexpr int CheckTimeoutMs = 5000;

} // namespace

bool CheckForUpdate(const QString& URL) {
    return CheckUpdateOffer(URL).newer;
}

UpdateOffer CheckUpdateOffer(const QString& URL) {
    UpdateOffer offer;
    offer.local = ParseDecimal(GetFileVersionNumber(DM->programFolder() +
                                                    QString::fromUtf16(ProgramFileName)))
                      .value_or(-1);

    HttpClient client = UpdateServerRequest(CheckTimeoutMs, MaxVersionFileBytes);
    client.setHeaders(
        {QByteArrayLiteral("Connection: keep-alive"), QByteArrayLiteral("Keep-Alive: 3000")});
    const HttpClient::Response response = client.get(URL);
    qCDebug(lcUpdate, "%s: status %ld, %lld bytes", qPrintable(URL), response.status,
            static_cast<long long>(response.body.size()));
    // The program is ending: that is no failure of the update server.
    if (response.abandoned)
        return offer;

    // The status comes first: an answer other than 200 is logged with its
    // status however its body ended. Of a 200 answer, a body that broke off
    // is a failure of the request; no answer at all counts as status 500.
    if (response.status != 200) {
        WriteUpdateLog(QStringLiteral("[ERROR] 업데이트 체크 ") + QString::number(response.status) +
                       u' ' + response.reason);
        Health::updateChecked(false);
        return offer;
    }
    if (!response.completed()) {
        WriteUpdateLog(QStringLiteral("[ERROR] HTTPMethod Exception ") +
                       TrimBlanks(response.error));
        Health::updateChecked(false);
        return offer;
    }
    const std::string_view text(response.body.constData(),
                                static_cast<std::size_t>(response.body.size()));
    offer.offered = OfferedVersion(text);
    offer.packageDigest = QByteArray::fromStdString(PackageDigest(text));
    // The version and the package it names: other lines of the file (a
    // comment, a date that a server fills in) make no new offer.
    offer.identity = Sha256Hex(QByteArray::number(offer.offered) + ' ' + offer.packageDigest);
    const bool newer = offer.local >= 0 && offer.offered > offer.local;
    // Only an offer that would be taken is worth its signature's request.
    if (newer && UpdatesSigned()) {
        QString refused = RefusedSignature(response.body, URL + QString::fromUtf16(SignatureSuffix),
                                           QStringLiteral("version file"));
        if (refused.isEmpty() && offer.packageDigest.isEmpty())
            refused = QStringLiteral("The signed version file %1 names no package "
                                     "(no line \"#package-sha256=\"); the offer is refused.")
                          .arg(URL);
        if (!refused.isEmpty()) {
            qCWarning(lcUpdate, "%s", qPrintable(refused));
            WriteUpdateLog(QStringLiteral("[ERROR] ") + refused);
            Health::updateChecked(false);
            return offer;
        }
    }
    Health::updateChecked(true);
    offer.newer = newer;
    return offer;
}

} // namespace numora
