#pragma once
// A value that arrives later, awaitable from a QCoro task. Whoever finishes
// it (a signal handler, a closing page) calls resolve() or reject(); the
// waiting coroutine resumes on the next turn of the event loop, never inside
// the caller's stack, so finishing from a destructor is safe.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace lumo {

template <class T>
class Completion {
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool done = false;

        void wake()
        {
            if (!waiter)
                return;
            auto h = std::exchange(waiter, {});
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        }
    };

public:
    Completion() : _s(std::make_shared<State>()) {}

    // The first of resolve()/reject() wins; later calls are ignored.
    void resolve(T value) const
    {
        if (_s->done)
            return;
        _s->done = true;
        _s->value = std::move(value);
        _s->wake();
    }

    void reject(std::exception_ptr error) const
    {
        if (_s->done)
            return;
        _s->done = true;
        _s->error = std::move(error);
        _s->wake();
    }

    bool isDone() const { return _s->done; }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::shared_ptr<State> s;
            bool await_ready() const noexcept { return s->done; }
            void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
            T await_resume()
            {
                if (s->error)
                    std::rethrow_exception(s->error);
                return std::move(*s->value);
            }
        };
        return Awaiter{_s};
    }

private:
    std::shared_ptr<State> _s;
};

} // namespace lumo
