#include "platform/net/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>

namespace numora {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running request looks at its caller's wish to abandon it and
// at its own idle time.
constexpr int PollIntervalMs = 100;

struct EasyDeleter {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// The transfer's place in the multi handle, left before either handle goes.
class Running {
public:
    Running(CURLM* multi, CURL* curl)
        : FMulti(multi), FCurl(curl), FAdded(curl_multi_add_handle(multi, curl) == CURLM_OK) {}
    ~Running() {
        if (FAdded)
            curl_multi_remove_handle(FMulti, FCurl);
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    bool added() const { return FAdded; }

private:
    CURLM* FMulti;
    CURL* FCurl;
    bool FAdded;
};

// State that curl's callbacks share during one transfer.
struct Transfer {
    HttpClient::Response* response;
    qint64 maxBodyBytes;
    Clock::duration idleLimit;
    const std::function<bool()>& abandon;
    Clock::time_point lastByte = Clock::now();
    bool idleExpired = false;
    bool tooLarge = false;
    bool abandoned = false;
};

void ensureGlobalInit() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised);
}

// "HTTP/1.1 404 Not Found\r\n": everything after the code is the reason.
void takeStatusLine(HttpClient::Response& response, QByteArray line) {
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    response.statusLine = QString::fromLatin1(line);
    const QList<QByteArray> parts = line.split(' ');
    response.reason =
        parts.size() > 2 ? QString::fromLatin1(parts.mid(2).join(' ')).trimmed() : QString();
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastByte = Clock::now();
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    if (line.startsWith("HTTP/"))
        takeStatusLine(*transfer->response, line);
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->lastByte = Clock::now();
    const auto bytes = static_cast<qsizetype>(size * count);
    QByteArray& body = transfer->response->body;
    if (transfer->maxBodyBytes > 0 && body.size() + bytes > transfer->maxBodyBytes) {
        transfer->tooLarge = true;
        return 0; // any other count than the one given aborts the transfer
    }
    body.append(data, bytes);
    return size * count;
}

// Drives one transfer to its end and returns curl's result. Between the
// steps it asks whether the caller abandons it and whether no byte has come
// for the idle limit (curl's own low-speed limit averages and misses a
// stall), so neither waits longer than one poll interval.
CURLcode run(CURLM* multi, CURL* curl, Transfer& transfer) {
    const Running running(multi, curl);
    if (!running.added())
        return CURLE_FAILED_INIT;
    for (;;) {
        int active = 0;
        if (curl_multi_perform(multi, &active) != CURLM_OK)
            return CURLE_FAILED_INIT;
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                return message->data.result;
        }
        if (transfer.abandon && transfer.abandon()) {
            transfer.abandoned = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (transfer.idleLimit.count() > 0 &&
            Clock::now() - transfer.lastByte > transfer.idleLimit) {
            transfer.idleExpired = true;
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (curl_multi_poll(multi, nullptr, 0, PollIntervalMs, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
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
        curl_slist* extended = curl_slist_append(headers.get(), header.constData());
        if (!extended) {
            response.error = QStringLiteral("Out of memory.");
            return response;
        }
        (void)headers.release();
        headers.reset(extended);
    }

    Transfer transfer{&response, FMaxBodyBytes, std::chrono::milliseconds(FIdleTimeoutMs),
                      FAbandon};
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Straight to the server: a proxy from the environment never takes part.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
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
    // The name is looked up by a thread of curl's; when a deadline passes or
    // the request is abandoned, that thread is left to finish by itself
    // instead of being waited for (a name server that does not answer would
    // hold the caller for its whole time-out).
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);

    const Multi multi(curl_multi_init());
    if (!multi) {
        response.error = QStringLiteral("The HTTP client could not be initialised.");
        return response;
    }
    const CURLcode result = run(multi.get(), c, transfer);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.answered = status != 0;
    response.status = response.answered ? status : 500;
    if (!response.answered)
        response.reason.clear();

    if (transfer.abandoned) {
        response.abandoned = true;
        response.error = QStringLiteral("The request was abandoned.");
    } else if (transfer.idleExpired) {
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
