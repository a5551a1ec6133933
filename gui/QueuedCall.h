#pragma once
// A call queued to a QObject's thread, posted from any thread.
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace Tellurix {

// Qt orders the call after the post under its own locks. A Qt not built with ThreadSanitizer
// hides those locks from it, so it would see the call object written here and read and freed
// on the other thread unordered: the post itself is kept out of its view. What the call does
// when it runs is checked as any other code.
template <class Call>
void PostQueuedCall(QObject* context, Call&& call) {
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    QMetaObject::invokeMethod(context, std::forward<Call>(call), Qt::QueuedConnection);
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

} // namespace Tellurix
