#pragma once

// The Firebird client's object interface as the data-access layer uses it:
// the client's entry points, a status vector per call sequence, and one kind
// of owner for every interface a sequence obtains. Private to the platform
// layer: nothing above it sees the client's headers.

#include <firebird/Interface.h>

#include <memory>

namespace numora::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// A status vector for one call sequence; disposed however the sequence ends.
class ScopedStatus : public Firebird::ThrowStatusWrapper {
public:
    ScopedStatus() : ThrowStatusWrapper(master()->getStatus()) {}
    ~ScopedStatus() { dispose(); }
    ScopedStatus(const ScopedStatus&) = delete;
    ScopedStatus& operator=(const ScopedStatus&) = delete;
};

// Ends an interface without throwing. Where the client has a polite end
// (close a cursor, free a statement, roll back a transaction) that end is
// tried first: it releases the interface when it succeeds, and when it fails
// (the connection is gone, say) the interface is released all the same.
void EndQuietly(Firebird::IAttachment* handle) noexcept;
void EndQuietly(Firebird::IProvider* handle) noexcept;
void EndQuietly(Firebird::IResultSet* handle) noexcept;
void EndQuietly(Firebird::IStatement* handle) noexcept;
void EndQuietly(Firebird::ITransaction* handle) noexcept;
void EndQuietly(Firebird::IMessageMetadata* handle) noexcept;
void EndQuietly(Firebird::IXpbBuilder* handle) noexcept;

struct QuietEnd {
    template <typename T> void operator()(T* handle) const noexcept { EndQuietly(handle); }
};

// The owner of one interface. After a call that ended the interface itself
// (a successful close, free, commit or rollback), release() the owner.
template <typename T> using Owned = std::unique_ptr<T, QuietEnd>;

} // namespace numora::fb
