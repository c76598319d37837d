#pragma once
// NIVRA_ASSERT(condition, message): a failed check is handed, with the condition's
// source text, the file, the line and the enclosing function's unqualified name, to
// the process-wide executor. It never stops the process by itself; the message is
// built only when the check fails.
#include "Asserts/Executor.h"
#include "Asserts/ExecutorHolder.h"

#define NIVRA_ASSERT(condition, message)                                                            \
    do {                                                                                            \
        if (!(condition)) {                                                                         \
            ::Nivra::Utils::Asserts::ExecutorHolder::Instance().executor->Execute(                  \
                (message), #condition, __FILE__, __LINE__, static_cast<const char*>(__FUNCTION__)); \
        }                                                                                           \
    } while (false)
