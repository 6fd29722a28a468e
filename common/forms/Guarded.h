#pragma once
// No exception leaves a Qt slot: every slot body and connect() lambda runs
// through Guarded, which shows the text of an exception through the prompt
// interface and returns normally.
//
//   connect(button, &QPushButton::clicked, this, Guard([this] { Apply(); }));
//   void TForm::closeEvent(QCloseEvent *e) { Guarded([&] { SaveLayout(); }); }
#include <exception>
#include <type_traits>
#include <utility>

namespace orlo {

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

// A slot for connect() that runs handler through Guarded, passing on the
// signal's arguments when handler takes them.
template <class F> auto Guard(F handler)
{
    // Declared with its return type and constrained, so that Qt can find the
    // number of arguments it takes without instantiating the body.
    return [handler = std::move(handler)](auto &&...args) mutable -> void
               requires std::is_invocable_v<F &, decltype(args)...> || std::is_invocable_v<F &>
    {
        Guarded([&] {
            if constexpr (std::is_invocable_v<F &, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    };
}

} // namespace orlo
