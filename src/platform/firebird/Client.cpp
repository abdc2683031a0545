/*
 * Hands out the client's master and utility interfaces, each looked up once on first use, and ends
 * interfaces without letting an error out. The EndQuietly overloads serve as the deleter behind
 * Owned. Those whose end needs the server share one template, while the others are simply released
 * or disposed.
 */
#include "platform/firebird/Client.h"

namespace numora::fb {

using Firebird::CheckStatusWrapper;
using Firebird::IStatus;

namespace {

// CheckStatusWrapper records an error instead of throwing it. A successful end has already
// released the handle, so release() runs only when the status shows an error; calling it after a
// success would drop a reference that is no longer held.
template <typename T, typename End> void endPolitely(T* handle, End end) noexcept {
    if (!handle)
        return;
    CheckStatusWrapper status(master()->getStatus());
    end(handle, &status);
    if (status.getState() & IStatus::STATE_ERRORS)
        handle->release();
    status.dispose();
}

} // namespace

Firebird::IMaster* master() {
    static Firebird::IMaster* const instance = Firebird::fb_get_master_interface();
    return instance;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* const instance = master()->getUtilInterface();
    return instance;
}

void EndQuietly(Firebird::IAttachment* handle) noexcept {
    endPolitely(handle, [](Firebird::IAttachment* h, CheckStatusWrapper* s) { h->detach(s); });
}

void EndQuietly(Firebird::IProvider* handle) noexcept {
    if (handle)
        handle->release();
}

void EndQuietly(Firebird::IResultSet* handle) noexcept {
    endPolitely(handle, [](Firebird::IResultSet* h, CheckStatusWrapper* s) { h->close(s); });
}

void EndQuietly(Firebird::IStatement* handle) noexcept {
    endPolitely(handle, [](Firebird::IStatement* h, CheckStatusWrapper* s) { h->free(s); });
}

void EndQuietly(Firebird::ITransaction* handle) noexcept {
    endPolitely(handle, [](Firebird::ITransaction* h, CheckStatusWrapper* s) { h->rollback(s); });
}

void EndQuietly(Firebird::IMessageMetadata* handle) noexcept {
    if (handle)
        handle->release();
}

void EndQuietly(Firebird::IXpbBuilder* handle) noexcept {
    if (handle)
        handle->dispose();
}

} // namespace numora::fb
