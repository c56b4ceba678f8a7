#include "HttpCommCancel.h"

HttpCommCancelNotifier& HttpCommCancelNotifier::instance() {
    // Lives as long as the process: connections may register from any thread at any time.
    static HttpCommCancelNotifier* notifier = new HttpCommCancelNotifier;
    return *notifier;
}

void PostHttpCommCancelNotification() {
    emit HttpCommCancelNotifier::instance().httpCommCancelNotification();
}
