#pragma once
// The process-wide "HttpCommCancelNotification": posting it cancels every connection's
// request that is under way. Each connection hears it on its own thread (at once when it
// lives on the posting thread, queued otherwise), so a request is only ever touched by the
// thread that started it.
#include <QObject>

inline constexpr const char* HTTP_COMM_CANCEL_NOTIFICATION = "HttpCommCancelNotification";

class HttpCommCancelNotifier : public QObject {
    Q_OBJECT
public:
    static HttpCommCancelNotifier& instance();

signals:
    void httpCommCancelNotification();

private:
    HttpCommCancelNotifier() = default;
};

// Posts "HttpCommCancelNotification".
void PostHttpCommCancelNotification();
