#pragma once
// No exception leaves a Qt slot: every slot body and connect() lambda runs
// through Guarded, which shows the text of an exception through the prompt
// interface and returns normally.
//
//   connect(button, &QPushButton::clicked, this, Guard([this] { Apply(); }));
//   void TForm::closeEvent(QCloseEvent *e) { Guarded([&] { SaveLayout(); }); }
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QEvent;
class QMouseEvent;

namespace orlo {

// The event as a mouse event (press, release, double click, move), or null
// for any other: an event filter casts only after the type says so.
QMouseEvent *AsMouseEvent(QEvent *event);

// Shows what a guarded handler threw: the exception's text, or the
// catalogue's text for an undefined error when it carries none.
void ShowSlotError(const char *what);

// Runs handler(); returns its value, or a value-initialised one when it threw.
template <class F> auto Guarded(F &&handler) -> std::invoke_result_t<F &>
{
    using R = std::invoke_result_t<F &>;
    try {
        return handler();
    } catch (const std::exception &e) {
        ShowSlotError(e.what());
    } catch (...) {
        ShowSlotError(nullptr);
    }
    if constexpr (!std::is_void_v<R>)
        return R{};
}

// An event filter's body through Guarded: its answer, or true (the event is
// taken) when it threw.
template <class F> bool GuardedFilter(F &&filter)
{
    return Guarded([&]() -> std::optional<bool> { return filter(); }).value_or(true);
}

namespace detail {
// Calls handler with the signal's arguments when it takes them, otherwise
// with none. A function template of its own rather than an if constexpr in
// the lambda below: clang 14 rejects the nested generic lambda form.
template <class F, class... A> void InvokeSlot(F &handler, A &&...args)
{
    if constexpr (std::is_invocable_v<F &, A...>)
        handler(std::forward<A>(args)...);
    else
        handler();
}
} // namespace detail

// A slot for connect() that runs handler through Guarded, passing on the
// signal's arguments when handler takes them.
template <class F> auto Guard(F handler)
{
    // Declared with its return type and constrained, so that Qt can find the
    // number of arguments it takes without instantiating the body.
    return [handler = std::move(handler)](auto &&...args) mutable -> void
               requires std::is_invocable_v<F &, decltype(args)...> || std::is_invocable_v<F &>
    {
        Guarded([&] { detail::InvokeSlot(handler, std::forward<decltype(args)>(args)...); });
    };
}

} // namespace orlo
