#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace numora {

namespace detail {
void RunOffUserInterface(const std::function<void()>& work);
} // namespace detail

// Runs a long blocking call (the connection attempt of the server dialog) on
// a worker thread while the user-interface thread waits in a local loop that
// paints and runs timers but takes no user input, so the please-wait overlay
// keeps moving. Returns the call's result or rethrows its exception. Shows
// nothing itself: the caller brackets it with ShowLoading(true) and
// ShowLoading(false), and may report a failure while the overlay still shows.
// The work must not touch widgets or objects the user-interface thread uses
// meanwhile.
template <typename Work> auto RunWhileLoading(Work&& work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        detail::RunOffUserInterface([&work] { work(); });
    } else {
        std::optional<Result> result;
        detail::RunOffUserInterface([&work, &result] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace numora
