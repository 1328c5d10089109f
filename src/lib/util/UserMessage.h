#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace novaro {

// Looks up a catalogue text by its key; lib/util stays free of the translator,
// so callers hand theirs in.
using TranslateFn = std::function<QString(const QString& key)>;

// Catalogue key and English text shown for failures whose message is not fit for users.
inline constexpr const char* kGenericErrorKey = "errors.generic";
QString genericErrorText();  // "Something went wrong. Please try again."

// True when `message` must not reach the user as it stands: blank, longer than
// 160 characters, or naming internals (queries, SQL verbs, backend codes, ...).
bool isInternalErrorMessage(const QString& message);

// Turns a failure into the text shown to the user. Logs "[errors] original error:"
// with the failure, then returns its message, or the translated generic text when
// isInternalErrorMessage says so. `translate` defaults to the English text.
QString toUserMessage(const QString& message, const TranslateFn& translate = {});
QString toUserMessage(const std::exception& error, const TranslateFn& translate = {});
// For catch (...) sites and coroutine failures; an unknown exception has no message.
QString toUserMessage(const std::exception_ptr& error, const TranslateFn& translate = {});

}  // namespace novaro
