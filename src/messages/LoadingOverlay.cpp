/*
 * Runs blocking work on a worker thread while a local event loop keeps the user-interface thread
 * painting, then carries any exception back to the caller. ShowLoading makes the shared overlay on
 * first use and destroys it on hiding, so a later call starts afresh.
 */
#include "messages/LoadingOverlay.h"

#include "messages/MessageBox.h"
#include "messages/TfmLoading.h"
#include "platform/text/Text.h"

#include <QEventLoop>

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace numora {

void detail::RunOffUserInterface(const std::function<void()>& work) {
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker;
    try {
        worker = std::thread([&work, &failure, &loop] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Queued, so a quit posted before exec begins is still handled once the loop runs.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to spare: run it here; the overlay then stands still.
        work();
        return;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The worker may still be inside invokeMethod; joining keeps loop alive for it and makes
    // failure readable here.
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
}

void ShowLoading(bool Visible) {
    try {
        if (Visible) {
            if (!fmLoading)
                fmLoading = new TfmLoading;
            fmLoading->showOverlay();
        } else if (fmLoading) {
            const std::unique_ptr<TfmLoading> form(std::exchange(fmLoading, nullptr));
            form->close();
        }
    } catch (const std::exception& error) {
        ShowMessageBox(QStringLiteral("로딩 오류 발생"),
                       TrimBlanks(QString::fromLocal8Bit(error.what())), ButtonOk, true);
    }
}

} // namespace numora
