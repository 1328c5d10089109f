#pragma once

// Runs a coroutine to completion in a nested event loop for a test, rethrowing what it
// threw and failing loudly when it does not finish in time (QCoro::waitFor swallows
// exceptions and then never returns).
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace novaro::test {

namespace detail {

template <typename T>
struct TaskState {
  QEventLoop loop;
  bool done = false;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
    } else {
      state->value = co_await task;
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->done = true;
  state->loop.quit();
}

}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 60000) {
  auto state = std::make_shared<detail::TaskState<T>>();
  detail::drive<T>(std::move(task), state);
  if (!state->done) {
    QTimer::singleShot(timeoutMs, &state->loop, [loop = &state->loop] { loop->quit(); });
    state->loop.exec();
  }
  if (!state->done) throw std::runtime_error("task did not finish in time");
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

}  // namespace novaro::test
