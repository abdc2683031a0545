/*
 * Performs one blocking HTTP GET through libcurl and hands back the answer as a value. Each get()
 * call builds its own curl handle and a Transfer on the stack, which the callbacks share: the
 * header and body callbacks fill the response and stamp the time of the last byte, and the
 * progress callback holds that stamp against the idle limit. A callback that stops the transfer
 * leaves a flag, and get() reads the flags afterwards to choose the error text.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace numora {

namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// State that curl's callbacks share during one transfer.
struct Transfer {
    HttpClient::Response* response;
    qint64 maxBodyBytes;
    Clock::duration idleLimit;
    // Set when get() builds the struct, so the wait for the connection and the first header counts
    // as idle time too.
    Clock::time_point lastByte = Clock::now();
    bool idleExpired = false;
    bool tooLarge = false;
};

void ensureGlobalInit() {
    // A function-local static is initialised once, even when two threads make the first call
    // together.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

// "HTTP/1.1 404 Not Found\r\n": everything after the code is the reason.
void takeStatusLine(HttpClient::Response& response, QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    response.statusLine = QString::fromLatin1(line);
    // The reason may itself hold spaces, so the parts from the third on are joined again; "HTTP/2
    // 200" has two parts and gives an empty reason.
    const QList<QByteArray> parts = line.split(' ');
    response.reason =
        parts.size() > 2 ? QString::fromLatin1(parts.mid(2).join(' ')).trimmed() : QString();
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastByte = Clock::now();
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    // An interim answer such as 100 Continue has a status line of its own; the later one
    // overwrites it.
    if (line.startsWith("HTTP/"))
        takeStatusLine(*transfer->response, line);
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastByte = Clock::now();
    const auto bytes = static_cast<qsizetype>(size * count);
    QByteArray& body = transfer->response->body;
    // Checked before appending: with a limit of 100 and 90 bytes held, a chunk of 11 is refused
    // whole and the body stays at 90. A limit of 0 or less means none.
    if (transfer->maxBodyBytes > 0 && body.size() + bytes > transfer->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0; // any other count than the one given aborts the transfer
    }
    body.append(data, bytes);
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // curl also calls this while nothing arrives, which is what lets a silent server be noticed; a
    // limit of 0 turns the check off.
    if (transfer->idleLimit.count() > 0 &&
        Clock::now() - transfer->lastByte > transfer->idleLimit) {
        transfer->idleExpired = true;
        return 1;
    }
    return 0;
}

} // namespace

HttpClient::Response HttpClient::get(const QString& url) const {
    ensureGlobalInit();
    Response response;
    Easy curl(curl_easy_init());
    if (!curl) {
        response.error = QStringLiteral("The HTTP client could not be initialised.");
        return response;
    }
    HeaderList headers;
    for (const QByteArray& header : FHeaders) {
        // Append returns the head of the list, the same pointer as before once the list has an
        // entry. Hence the release before the reset, which would otherwise free the list it is
        // about to keep. On null the old list is still owned and goes with the return.
        curl_slist* extended = curl_slist_append(headers.get(), header.constData());
        if (!extended) {
            response.error = QStringLiteral("Out of memory.");
            return response;
        }
        (void)headers.release();
        headers.reset(extended);
    }

    Transfer transfer{&response, FMaxBodyBytes, std::chrono::milliseconds(FIdleTimeoutMs)};
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Straight to the server: a proxy from the environment never takes part.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Redirects are not followed, as that is curl's default: a 302 comes back as the answer.
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(FTotalTimeoutMs));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // curl leaves progress calls off by default; without this the idle limit would have no effect.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.answered = status != 0;
    // A status of 500 can thus also mean that no answer came; answered tells the two apart.
    response.status = response.answered ? status : 500;
    if (!response.answered)
        response.reason.clear();

    // The flags come first because curl itself reports just a generic abort or write error for
    // them. A 404 is no error here: the transfer succeeded, so error stays unset.
    if (transfer.idleExpired) {
        response.error =
            QStringLiteral("Read timed out: no data received for %1 ms.").arg(FIdleTimeoutMs);
    } else if (transfer.tooLarge) {
        response.error = QStringLiteral("The answer is larger than %1 bytes.").arg(FMaxBodyBytes);
    } else if (result != CURLE_OK) {
        response.error =
            QString::fromLocal8Bit(errorText[0] ? errorText : curl_easy_strerror(result));
    }
    return response;
}

} // namespace numora
