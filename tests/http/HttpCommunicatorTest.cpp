/*
 * Tests HttpCommunicator against a local TestHttpServer that records each request it receives and
 * answers with a canned response. Most tests start one request, pump the event loop until the
 * NotificationRecorder has seen a notification, and then check two things: what the server
 * recorded and what the communicator reports. The fixture clears the server trust anchors file
 * before and after each test, so the certificate cases cannot leave a CA in place for later tests.
 * Together the tests cover request shape, redirects, key headers, body decoding, failure statuses,
 * cancelling, certificate checks and the thread a notification arrives on.
 */
#include "http/HttpCommunicator.h"
#include "http/HttpTrust.h"
#include "support/TestEventLoop.h"
#include "support/TestHttpServer.h"
#include "support/TestPki.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <string>

namespace {

// Counts notifications and remembers what the communicator reported at the time.
struct NotificationRecorder : HttpCommNotification {
    int count = 0;
    // Holds -100 until the first notification overwrites it.
    int commStatus = -100;
    QThread* thread = nullptr;
    void notifyHttpResponseReceived(HttpCommunicator& communicator) override {
        ++count;
        commStatus = communicator.httpCommStatus();
        // The threaded test compares this with the worker thread to see where the callback ran.
        thread = QThread::currentThread();
    }
};

class HttpCommunicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureCoreApplication();
        SetServerTrustAnchorsFile("");
        // The communicator keeps a pointer to recorder_, so recorder_ must outlive it.
        communicator_.setNotification(&recorder_);
    }
    void TearDown() override { SetServerTrustAnchorsFile(""); }

    // Waits for the one notification and a moment more, so that a second one would be seen.
    void waitForEnd() {
        ASSERT_TRUE(RunEventLoopUntil([this] { return recorder_.count > 0; }));
        RunEventLoopUntil([] { return false; }, 100);
        // Exactly one notification is expected, so a duplicate seen during the extra pumping fails
        // here.
        EXPECT_EQ(recorder_.count, 1);
    }

    // Declared before communicator_, so it is constructed first and destroyed after the
    // communicator that points to it.
    NotificationRecorder recorder_;
    HttpCommunicator communicator_;
};

// Turns an optional byte vector into a string for comparison, or into "(none)" when absent, so a
// failure message stays readable.
std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(none)";
}

} // namespace

TEST_F(HttpCommunicatorTest, TextPostArrivesWithItsZeroByteAndHeaders) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest&) { return CannedResponse::page("<!--error=0-->"); });
    ASSERT_TRUE(communicator_.sendRequestWithPostString(server.baseUrl() + "/auth/velgano_validate.jsp", "a=1"));
    waitForEnd();

    ASSERT_EQ(server.requests().size(), 1u);
    const RecordedRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/auth/velgano_validate.jsp");
    // The explicit length 4 keeps the trailing zero byte in the expected body; a plain literal
    // would stop before it.
    EXPECT_EQ(request.body, QByteArray("a=1\0", 4));
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("Accept"), "*/*");
    const std::string agent = request.header("User-Agent").toStdString();
    // rfind at position 0 returning 0 is a starts-with test on the User-Agent.
    EXPECT_EQ(agent.rfind("Mozilla/5.0 (compatible; Macintosh; Intel Mac OS X ", 0), 0u) << agent;
    EXPECT_NE(agent.find("; Velgano SEC v. 4.9.5.3)"), std::string::npos) << agent;

    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_COMPLETE);
    EXPECT_EQ(communicator_.getHttpStatusCode(), 200);
    EXPECT_EQ(communicator_.getResponseBodyString(), "<!--error=0-->");
}

TEST_F(HttpCommunicatorTest, GetWithoutSchemeIsSentOverHttpWithItsQuery) {
    TestHttpServer server;
    // The URL has no scheme, and the query is passed separately to be joined after "?".
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.authority() + "/auth/discovery", std::string("a=1&b=%2B")));
    waitForEnd();
    EXPECT_EQ(communicator_.hostUrl(), "http://" + server.authority() + "/auth/discovery?a=1&b=%2B");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/auth/discovery?a=1&b=%2B"); // an escaped "+" stays escaped
    // A GET carries no form body, so no Content-Type is sent.
    EXPECT_FALSE(server.requests()[0].hasHeader("Content-Type"));
    EXPECT_FALSE(communicator_.getResponseBodyData().has_value()); // empty body
}

TEST_F(HttpCommunicatorTest, UnusableUrlIsNotStartedAndNotNotified) {
    EXPECT_FALSE(communicator_.sendRequestWithGetString("http://", std::nullopt));
    EXPECT_FALSE(communicator_.sendRequestWithGetString("file:///etc/passwd?http", std::nullopt));
    // Pumps events for a while so that a late notification would still be counted.
    RunEventLoopUntil([] { return false; }, 50);
    EXPECT_EQ(recorder_.count, 0);
}

TEST_F(HttpCommunicatorTest, RedirectHandedBackCarriesLocationAndSessionId) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest&) {
        return CannedResponse::redirect(302, "https://gard.example/auth/login.jsp?a=1&sessionId=ABC&b=2");
    });
    // With redirects not followed, the 302 itself becomes the response handed back.
    communicator_.setAllowRedirect(false);
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/auth/discovery", std::nullopt));
    waitForEnd();
    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_COMPLETE);
    EXPECT_EQ(communicator_.getHttpStatusCode(), 302);
    EXPECT_TRUE(communicator_.isHttpRedirectStatusCode());
    EXPECT_EQ(communicator_.getRedirectURL(), "https://gard.example/auth/login.jsp?a=1&sessionId=ABC&b=2");
    // The session id is read from the sessionId query parameter of the Location, here "ABC"
    // between a=1 and b=2.
    EXPECT_EQ(communicator_.getSessionID(), "ABC");
    // Only one request means the redirect was not followed.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpCommunicatorTest, PermanentRedirectsAreNotRedirectCodes) {
    // Each round uses its own server, communicator and recorder, so counts and stored responses
    // start fresh for 301 and for 308.
    for (int status : {301, 308}) {
        TestHttpServer server;
        server.setHandler([status](const RecordedRequest&) {
            return CannedResponse::redirect(status, "http://elsewhere/?sessionId=NO");
        });
        HttpCommunicator communicator;
        NotificationRecorder recorder;
        communicator.setNotification(&recorder);
        communicator.setAllowRedirect(false);
        ASSERT_TRUE(communicator.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
        ASSERT_TRUE(RunEventLoopUntil([&] { return recorder.count > 0; }));
        EXPECT_EQ(communicator.getHttpStatusCode(), status);
        EXPECT_FALSE(communicator.isHttpRedirectStatusCode()) << status;
        EXPECT_FALSE(communicator.getRedirectURL().has_value()) << status;
        // Even though the Location carries sessionId=NO, no session id is taken from a permanent
        // redirect.
        EXPECT_FALSE(communicator.getSessionID().has_value()) << status;
    }
}

TEST_F(HttpCommunicatorTest, FollowedRedirectEndsAtTheFinalPage) {
    TestHttpServer server;
    // The handler captures the server by reference so it can send an absolute Location built from
    // its own base URL.
    server.setHandler([&server](const RecordedRequest& request) {
        if (request.target == "/start") return CannedResponse::redirect(302, QByteArray::fromStdString(server.baseUrl() + "/final"));
        return CannedResponse::page("<!--X-Velgano-GARD=g-->");
    });
    // setAllowRedirect is not called here, and the communicator follows the 302 from /start to
    // /final.
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/start", std::nullopt));
    waitForEnd();
    EXPECT_EQ(communicator_.getHttpStatusCode(), 200);
    EXPECT_EQ(communicator_.getResponseBodyString(), "<!--X-Velgano-GARD=g-->");
    // Two requests: the redirecting one and the followed one.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpCommunicatorTest, KeyHeadersGiveTheKeyOrClearIt) {
    TestHttpServer server;
    QByteArray keyHeader = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX"; // bytes 0..23
    // keyHeader is captured by reference, so changing it later changes the next response.
    server.setHandler([&keyHeader](const RecordedRequest&) {
        return CannedResponse{200, {{"X-Velgano-VESKKey", keyHeader}, {"X-Velgano-VESKKeyIndex", "4711"}}, "x", false};
    });
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
    waitForEnd();
    ASSERT_TRUE(communicator_.get3ncryptionKey().has_value());
    EXPECT_EQ(communicator_.get3ncryptionKey()->size(), 24u);
    // The last of the 24 decoded bytes is 23, matching the header's bytes.
    EXPECT_EQ((*communicator_.get3ncryptionKey())[23], 23);
    EXPECT_EQ(communicator_.get3ncryptionIndex(), 4711u);

    keyHeader = "not base64!";
    // Resetting the count lets waitForEnd check for exactly one notification for the second
    // request.
    recorder_.count = 0;
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
    waitForEnd();
    EXPECT_FALSE(communicator_.get3ncryptionKey().has_value());
    // A key header that fails to decode clears the key and sets the index back to 0, even though
    // the index header still says 4711.
    EXPECT_EQ(communicator_.get3ncryptionIndex(), 0u);
}

TEST_F(HttpCommunicatorTest, BodyThatIsNotUtf8HasNoTextButKeepsItsBytes) {
    TestHttpServer server;
    // 0xC3 followed by 0x28 is not a valid UTF-8 sequence, and 0xFF never occurs in UTF-8.
    server.setHandler([](const RecordedRequest&) { return CannedResponse::page(QByteArray("ok\xC3\x28\xFF", 5)); });
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
    waitForEnd();
    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_COMPLETE);
    // No text is given for a body that fails UTF-8 decoding, while the raw bytes stay available
    // below.
    EXPECT_FALSE(communicator_.getResponseBodyString().has_value());
    EXPECT_EQ(text(communicator_.getResponseBodyData()), std::string("ok\xC3\x28\xFF", 5));
}

TEST_F(HttpCommunicatorTest, ErrorPageIsACompleteResponse) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest&) { return CannedResponse{404, {}, "gone", false}; });
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
    waitForEnd();
    // An HTTP error status still counts as a completed exchange; the status and body are read as
    // usual.
    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_COMPLETE);
    EXPECT_EQ(communicator_.getHttpStatusCode(), 404);
    EXPECT_EQ(communicator_.getResponseBodyString(), "gone");
}

TEST_F(HttpCommunicatorTest, ResponseTooLargeToKeepEndsWithStatus4) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest&) { return CannedResponse::page(QByteArray(4096, 'x')); });
    // The 4096-byte body exceeds the 1000-byte limit set here.
    communicator_.setMaxResponseBytes(1000);
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
    waitForEnd();
    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_APPEND_FAILED);
}

TEST_F(HttpCommunicatorTest, ClosedPortIsAStreamError) {
    quint16 port = 0;
    {
        TestHttpServer closed; // bound and released: nothing listens there any more
        port = closed.port();
    }
    // Connecting to the released port is refused, which the communicator reports as a stream
    // error.
    ASSERT_TRUE(communicator_.sendRequestWithGetString("http://127.0.0.1:" + std::to_string(port) + "/", std::nullopt));
    waitForEnd();
    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_STREAM_ERROR);
}

TEST_F(HttpCommunicatorTest, OneRequestAtATimeAndStopNotifiesOnceWithItsReason) {
    TestHttpServer server;
    // CannedResponse::never keeps the request open, so it is still under way when the second send
    // and the stops happen.
    server.setHandler([](const RecordedRequest&) { return CannedResponse::never(); });
    ASSERT_TRUE(communicator_.sendRequestWithGetString(server.baseUrl() + "/", std::nullopt));
    // Waits until the server has the first request, so the rejected second send is tested while
    // the first is truly in progress.
    ASSERT_TRUE(RunEventLoopUntil([&] { return server.requests().size() == 1; }));
    // A second request is refused while one is under way; the server never sees /second.
    EXPECT_FALSE(communicator_.sendRequestWithGetString(server.baseUrl() + "/second", std::nullopt));
    communicator_.stopSendingRequestWithReason(HTTP_COMM_CANCELLED);
    communicator_.stopSendingRequestWithReason(HTTP_COMM_TIMED_OUT); // nothing under way any more
    waitForEnd();
    // The status is the reason given to the first stop, and waitForEnd has checked that only one
    // notification came.
    EXPECT_EQ(recorder_.commStatus, HTTP_COMM_CANCELLED);
}

// One certificate scenario: the server identity, whether the test CA is installed as a trust
// anchor, whether expired certificates are allowed, and the expected final status.
struct CertificateCase {
    const char* name;
    const TestServerIdentity* identity;
    bool trustTestCa;
    bool allowExpired;
    int expectedStatus;
};

TEST_F(HttpCommunicatorTest, ServerCertificatesAreValidatedUnlessAnyIsAllowed) {
    const TestPki& pki = SharedTestPki();
    const std::string caFile = WriteTestCaFile();
    const std::vector<CertificateCase> cases = {
        {"chain to the trusted test CA", &pki.validServer, true, false, HTTP_COMM_COMPLETE},
        {"chain to a CA nobody trusts", &pki.validServer, false, false, HTTP_COMM_CERTIFICATE_REFUSED},
        {"self-signed", &pki.selfSignedServer, true, false, HTTP_COMM_CERTIFICATE_REFUSED},
        {"expired", &pki.expiredServer, true, false, HTTP_COMM_CERTIFICATE_REFUSED},
        {"expired but allowed", &pki.expiredServer, true, true, HTTP_COMM_COMPLETE},
        {"self-signed but allowed", &pki.selfSignedServer, false, true, HTTP_COMM_COMPLETE},
    };
    for (const auto& c : cases) {
        // An empty path clears the trust anchors, so only the test CA or nothing is trusted in
        // each case.
        ASSERT_TRUE(SetServerTrustAnchorsFile(c.trustTestCa ? caFile : ""));
        TestHttpServer server(c.identity->serverConfiguration());
        server.setHandler([](const RecordedRequest&) { return CannedResponse::page("<!--error=0-->"); });
        HttpCommunicator communicator;
        NotificationRecorder recorder;
        communicator.setNotification(&recorder);
        if (c.allowExpired) communicator.setAllowExpiredCertificates();
        ASSERT_TRUE(communicator.sendRequestWithPostString(server.baseUrl() + "/auth/vesk", "x")) << c.name;
        ASSERT_TRUE(RunEventLoopUntil([&] { return recorder.count > 0; })) << c.name;
        EXPECT_EQ(recorder.commStatus, c.expectedStatus) << c.name;
        EXPECT_EQ(recorder.count, 1) << c.name;
        if (c.expectedStatus == HTTP_COMM_COMPLETE) EXPECT_EQ(communicator.getResponseBodyString(), "<!--error=0-->");
        else EXPECT_TRUE(server.requests().empty()) << c.name; // nothing is sent to a refused server
    }
    // The fixture's TearDown clears the anchors after this file is gone.
    std::remove(caFile.c_str());
}

TEST_F(HttpCommunicatorTest, TrustAnchorsFileMustHoldCertificates) {
    EXPECT_FALSE(SetServerTrustAnchorsFile("/nonexistent/anchors.pem"));
    // Appending ".txt" to a fresh CA file path gives a writable path for the non-PEM file.
    const std::string notPem = WriteTestCaFile() + ".txt";
    FILE* file = std::fopen(notPem.c_str(), "w");
    std::fputs("not a certificate", file);
    std::fclose(file);
    // A file that exists but holds no certificate is refused just as a missing one is.
    EXPECT_FALSE(SetServerTrustAnchorsFile(notPem));
    std::remove(notPem.c_str());
}

// A worker thread with its own event loop gets its notification on that thread.
TEST_F(HttpCommunicatorTest, NotificationArrivesOnTheStartingThread) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest&) { return CannedResponse::page("threaded"); });
    const std::string url = server.baseUrl() + "/";
    std::atomic<bool> finished{false};
    NotificationRecorder recorder;
    QThread* worker = QThread::create([&] {
        // Created inside the thread function, so the communicator belongs to the worker, whose
        // event loop is pumped by RunEventLoopUntil.
        HttpCommunicator communicator;
        communicator.setNotification(&recorder);
        if (communicator.sendRequestWithGetString(url, std::nullopt))
            RunEventLoopUntil([&] { return recorder.count > 0; });
        finished = true;
    });
    worker->start();
    // The main thread pumps its own loop while waiting, and finished is atomic because the worker
    // sets it.
    ASSERT_TRUE(RunEventLoopUntil([&] { return finished.load(); }));
    worker->wait();
    EXPECT_EQ(recorder.count, 1);
    EXPECT_EQ(recorder.commStatus, HTTP_COMM_COMPLETE);
    // The recorder lives on the main stack and outlives the worker, so its fields are read only
    // after wait().
    EXPECT_EQ(recorder.thread, worker);
    // QThread::create hands the thread object to the caller, who deletes it once the thread has
    // finished.
    delete worker;
}
