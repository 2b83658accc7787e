/*
 * Tests that drive `CurlDownloadTransport` transfers against a loopback server holding a generated
 * pack file, checking what reaches the delegate and what is left in the transfers folder.
 * `RecordingDelegate` records every callback under one mutex, and the waiting helpers block on its
 * condition variable until the transfer's thread reports what they need. The fixture starts each
 * transfer either fresh from a URL or from resume data, always into `dir/transfers`. The cases
 * cover resuming with Range and If-Range, status handling, a CONNECT proxy, redirects, cancelling,
 * a failed disk write, checkpointed resume data and waiting for connectivity.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "core/Files.h"
#include "core/Sha256.h"
#include "files/TempDir.h"
#include "loopback/LoopbackHttpServer.h"
#include "loopback/PackFileServer.h"
#include "platform/net/CurlDownloadTransport.h"
#include "platform/net/DownloadResumeData.h"
#include "support/ConnectProxy.h"
#include "support/TestEnvironment.h"

namespace nudgerly {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PackFileServer;

// Also the usual stall point, so a resumed request asks for "bytes=1048576-", which is this value
// written out.
constexpr uint64_t mebibyte = 1 << 20;

// Builds 3 MiB + 7 bytes, so the file does not end on a mebibyte boundary.
std::string sampleContents() {
    std::string contents(3 * mebibyte + 7, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) {
        // Each byte depends on its offset, so bytes kept or written at the wrong offset change
        // both the contents and the SHA-256 that the tests compare.
        contents[i] = static_cast<char>((i * 7919) >> 5);
    }
    return contents;
}

// Records the transfer's callbacks, which arrive on the transport's thread. Only the callbacks
// that a wait helper looks for notify `changed_`. Tests read the finished-file fields after
// `waitForOutcome`, so they rely on the finish callback coming before `transferDidComplete`.
class RecordingDelegate : public DownloadTransferDelegate {
public:
    // Returned to every redirect question; false makes the transfer stop at the redirect response.
    bool followRedirects = true;

    void transferDidWriteData(int64_t written, int64_t expected) override {
        std::lock_guard lock(mutex_);
        progress.emplace_back(written, expected);
        changed_.notify_all();
    }
    bool transferShouldFollowRedirect(const std::string& url) override {
        std::lock_guard lock(mutex_);
        redirects.push_back(url);
        return followRedirects;
    }
    // The file is read here, inside the callback, because the transfer deletes it once the
    // delegate returns (`filesLeft()` is 0 afterwards).
    void transferDidFinishDownloading(const fs::path& file, const std::string& sha256) override {
        std::lock_guard lock(mutex_);
        finishedFile = file;
        finishedContents = readFile(file);
        finishedSha256 = sha256;
    }
    // Measures the partial file that the resume data names, inside `folder`. It records -1 when
    // the data does not decode or the size cannot be read, for example while `folder` is still
    // empty.
    void transferDidSaveResumeData(const std::string& resumeData) override {
        std::lock_guard lock(mutex_);
        const auto data = DownloadResumeData::decode(resumeData);
        std::error_code error;
        const auto size = data ? fs::file_size(folder / data->temporaryFileName, error) : 0;
        savedSizes.push_back(data && !error ? static_cast<int64_t>(size) : -1);
        lastSaved = resumeData;
        changed_.notify_all();
    }
    void transferIsWaitingForConnectivity() override {
        std::lock_guard lock(mutex_);
        ++waits;
        changed_.notify_all();
    }
    void transferDidComplete(const DownloadOutcome& result) override {
        std::lock_guard lock(mutex_);
        outcome = result;
        changed_.notify_all();
    }

    // A timeout fails the expectation but still returns a default outcome, so the test goes on and
    // its comparisons report the difference.
    DownloadOutcome waitForOutcome(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, timeout, [&] { return outcome.has_value(); }));
        return outcome.value_or(DownloadOutcome{});
    }
    bool waitForSaves(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return savedSizes.size() >= count; });
    }
    bool waitForAWait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return waits > 0; });
    }
    // True only when the latest progress report equals `bytes` exactly. A server that stalls at
    // that offset keeps it there long enough to be seen.
    bool waitForBytes(int64_t bytes) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return !progress.empty() && progress.back().first == bytes; });
    }

    std::vector<std::pair<int64_t, int64_t>> progress;
    std::vector<std::string> redirects;
    std::optional<fs::path> finishedFile;
    std::optional<std::string> finishedContents;
    std::optional<std::string> finishedSha256;
    fs::path folder;  // where the transfer keeps its partial file
    // The size of the partial file as each resume data was saved, and the last one saved.
    std::vector<int64_t> savedSizes;
    std::optional<std::string> lastSaved;
    int waits = 0;
    std::optional<DownloadOutcome> outcome;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

class DownloadTransferTests : public ::testing::Test {
protected:
    // The server's own CA file lets the TLS connection to the loopback server verify.
    DownloadConfiguration configuration() const {
        return {.temporaryDirectory = dir / "transfers", .caFile = server.caFile()};
    }
    std::shared_ptr<DownloadTransfer> fresh(const std::shared_ptr<RecordingDelegate>& delegate,
                                            const std::string& path = "/pack.gguf") {
        auto transfer = transport.transferWithUrl(server.url(path), configuration(), delegate);
        transfer->start();
        return transfer;
    }
    std::shared_ptr<DownloadTransfer> resumed(const std::string& resumeData,
                                              const std::shared_ptr<RecordingDelegate>& delegate) {
        auto transfer = transport.transferWithResumeData(resumeData, configuration(), delegate);
        transfer->start();
        return transfer;
    }
    // Resume data for a kept file holding `kept`.
    std::string keptFile(const std::string& kept, const std::string& validator) {
        // Both URLs are the default `/pack.gguf`. The validator decides whether the server's
        // If-Range check matches the kept bytes.
        test::writeTestFile(dir / "transfers" / "CFNetworkDownload_kept1.tmp", kept);
        return DownloadResumeData{server.url(), server.url(), "CFNetworkDownload_kept1.tmp", validator}.encoded();
    }
    std::size_t filesLeft() const {
        // No folder means no files. The transfer creates the folder only when it needs it.
        return fs::exists(dir / "transfers") ? std::distance(fs::directory_iterator(dir / "transfers"), {}) : 0;
    }

    test::TempDir dir;
    PackFileServer server{sampleContents()};
    CurlDownloadTransport transport;  // last: its workers end before the server and the folder go
};

TEST_F(DownloadTransferTests, DownloadsIntoAPrivateTemporaryFileAndHandsItOver) {
    auto delegate = std::make_shared<RecordingDelegate>();
    fresh(delegate);
    const auto outcome = delegate->waitForOutcome();
    EXPECT_EQ(outcome, (DownloadOutcome{.httpStatusCode = 200}));
    ASSERT_TRUE(delegate->finishedFile.has_value());
    EXPECT_EQ(delegate->finishedFile->parent_path(), dir / "transfers");
    EXPECT_TRUE(isTemporaryDownloadFileName(delegate->finishedFile->filename().string()));
    EXPECT_TRUE(delegate->finishedContents == server.contents());
    EXPECT_EQ(delegate->finishedSha256, Sha256::hexDigest(server.contents()));
    EXPECT_EQ(test::fileMode(dir / "transfers"), 0700u);
    EXPECT_EQ(filesLeft(), 0u) << "the file is deleted once the delegate had its turn";

    // Progress starts at once and is throttled: the body arrives in hundreds of pieces.
    const int64_t size = static_cast<int64_t>(server.contents().size());
    ASSERT_FALSE(delegate->progress.empty());
    // The first report comes before any byte, and it already knows the total.
    EXPECT_EQ(delegate->progress.front(), std::make_pair(int64_t{0}, size));
    EXPECT_LT(delegate->progress.size(), 10u);
}

TEST_F(DownloadTransferTests, ResumesWithRangeAndStartsAgainWhenTheFileChanged) {
    server.setBehaviour({.stallAt = mebibyte});
    auto first = std::make_shared<RecordingDelegate>();
    auto transfer = fresh(first);
    // The server stalls after one mebibyte, so the pause finds exactly that many bytes on disk.
    ASSERT_TRUE(first->waitForBytes(mebibyte));
    std::optional<std::string> handedOver;
    // The callback must receive the same resume data that the outcome carries.
    transfer->cancelProducingResumeData([&](std::optional<std::string> data) { handedOver = std::move(data); });
    const auto paused = first->waitForOutcome(2s);
    EXPECT_EQ(paused.errorMessage, "The operation was cancelled.");
    ASSERT_TRUE(paused.resumeData.has_value());
    EXPECT_EQ(handedOver, paused.resumeData);
    const auto data = DownloadResumeData::decode(*paused.resumeData);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->originalUrl, server.url());
    EXPECT_EQ(data->validator, server.entityTag());
    EXPECT_EQ(fs::file_size(dir / "transfers" / data->temporaryFileName), mebibyte);

    server.setBehaviour({});
    auto second = std::make_shared<RecordingDelegate>();
    resumed(*paused.resumeData, second);
    EXPECT_EQ(second->waitForOutcome().httpStatusCode, 206);
    EXPECT_TRUE(second->finishedContents == server.contents());
    EXPECT_EQ(second->finishedSha256, Sha256::hexDigest(server.contents())) << "the kept bytes count in the digest";
    // Progress restarts from the kept bytes, not from zero.
    EXPECT_EQ(second->progress.front().first, static_cast<int64_t>(mebibyte));
    const auto request = server.requests().back();
    EXPECT_EQ(request.header("range"), "bytes=1048576-");
    EXPECT_EQ(request.header("if-range"), server.entityTag());
    EXPECT_EQ(filesLeft(), 0u);

    // Bytes of another version of the file (If-Range no longer matches) or a server that ignores Range:
    // the whole file comes again and replaces them.
    for (const bool ignoreRange : {false, true}) {
        server.setBehaviour({.ignoreRange = ignoreRange});
        auto again = std::make_shared<RecordingDelegate>();
        // With a stale validator the server answers 200. With `ignoreRange` the validator matches
        // but the server sends the whole file anyway. Either way the 1000 'x' bytes must not
        // survive in the result.
        resumed(keptFile(std::string(1000, 'x'), ignoreRange ? server.entityTag() : "\"older\""), again);
        EXPECT_EQ(again->waitForOutcome().httpStatusCode, 200);
        EXPECT_TRUE(again->finishedContents == server.contents()) << ignoreRange;
        EXPECT_EQ(again->finishedSha256, Sha256::hexDigest(server.contents())) << "the replaced bytes do not";
    }

    // Without an entity tag the modification date validates the bytes.
    server.setBehaviour({.sendEntityTag = false});
    auto dated = std::make_shared<RecordingDelegate>();
    // These kept bytes are a true prefix and the date matches, so the server can answer 206 and
    // the result is whole.
    resumed(keptFile(server.contents().substr(0, 1000), PackFileServer::lastModified), dated);
    EXPECT_EQ(dated->waitForOutcome().httpStatusCode, 206);
    EXPECT_TRUE(dated->finishedContents == server.contents());
    EXPECT_EQ(server.requests().back().header("if-range"), PackFileServer::lastModified);
}

TEST_F(DownloadTransferTests, ReportsOtherStatusesWithoutKeepingAnyBody) {
    server.setBehaviour({.status = 404});
    auto missing = std::make_shared<RecordingDelegate>();
    fresh(missing);
    EXPECT_EQ(missing->waitForOutcome(), (DownloadOutcome{.httpStatusCode = 404}));
    EXPECT_FALSE(missing->finishedFile.has_value());

    // Any ranged request is answered with 416, which is reported as the status, and the kept file
    // is removed.
    server.setBehaviour({.rangeStatus = 416});
    auto unsatisfiable = std::make_shared<RecordingDelegate>();
    resumed(keptFile("abc", server.entityTag()), unsatisfiable);
    EXPECT_EQ(unsatisfiable->waitForOutcome(), (DownloadOutcome{.httpStatusCode = 416}));
    EXPECT_EQ(filesLeft(), 0u) << "the kept bytes went with the transfer";

    // The kept file is gone, or the resume data is not ours: nothing to resume, nothing requested.
    const auto before = server.requests().size();
    for (const std::string& data :
         {DownloadResumeData{server.url(), server.url(), "CFNetworkDownload_gone.tmp", "\"x\""}.encoded(),
          std::string("not a property list")}) {
        auto broken = std::make_shared<RecordingDelegate>();
        const auto transfer = resumed(data, broken);
        EXPECT_EQ(broken->waitForOutcome(), (DownloadOutcome{.errorMessage = "The download could not be resumed."}));
        // Only encoded resume data starts with "bplist" (a binary property list). Such data still
        // yields an original URL even though its kept file is missing, while the unparsable string
        // yields none.
        EXPECT_EQ(transfer->originalUrl().has_value(), data.starts_with("bplist"));
    }
    // Neither broken resume attempt reached the server.
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(DownloadTransferTests, BehindAProxyTheServersOwnAnswerCounts) {
    test::ConnectProxy proxy;
    // The proxy is set through the environment for as long as `environment` lives.
    const test::ProxyEnvironment environment(proxy.url());
    // A name that is not taken for loopback, so the proxy is used; the proxy tunnels to 127.0.0.1.
    const std::string url =
        "https://localhost." + server.baseUrl().substr(std::string("https://127.0.0.1").size()) + "/pack.gguf";

    // The proxy's own "200 Connection established" is not the answer.
    server.setBehaviour({.status = 404});
    auto missing = std::make_shared<RecordingDelegate>();
    transport.transferWithUrl(url, configuration(), missing)->start();
    EXPECT_EQ(missing->waitForOutcome(), (DownloadOutcome{.httpStatusCode = 404}));
    EXPECT_FALSE(missing->finishedFile.has_value());

    // Nor does it make a resumed transfer start its kept bytes over.
    server.setBehaviour({});
    test::writeTestFile(dir / "transfers" / "CFNetworkDownload_kept1.tmp", server.contents().substr(0, 1000));
    auto resumedThroughProxy = std::make_shared<RecordingDelegate>();
    resumed(DownloadResumeData{url, url, "CFNetworkDownload_kept1.tmp", server.entityTag()}.encoded(),
            resumedThroughProxy);
    EXPECT_EQ(resumedThroughProxy->waitForOutcome().httpStatusCode, 206);
    EXPECT_TRUE(resumedThroughProxy->finishedContents == server.contents());
    // One tunnel for each of the two transfers: both went through the proxy.
    EXPECT_EQ(proxy.tunnelCount(), 2u);
}

TEST_F(DownloadTransferTests, AnImplausibleRemainderLeavesTheTotalUnknown) {
    // A range answer whose length runs past what a count can hold; the body then breaks off.
    test::LoopbackHttpServer liar(
        [](const test::TestHttpRequest&, test::ResponseWriter& writer) {
            // A Content-Length close to the largest int64, added to the 1000 kept bytes, cannot be
            // represented. The expected progress total is -1, meaning unknown.
            writer.writeHead(206,
                             {{"ETag", "\"v1\""},
                              {"Content-Range", "bytes 1000-1999/*"},
                              {"Content-Length", std::to_string(std::numeric_limits<int64_t>::max() - 500)}},
                             std::nullopt);
            writer.writeBody("more bytes");
            writer.drop();
        },
        true);
    test::writeTestFile(dir / "transfers" / "CFNetworkDownload_kept1.tmp", std::string(1000, 'x'));
    auto delegate = std::make_shared<RecordingDelegate>();
    auto configuration = this->configuration();
    configuration.caFile = liar.caFile();
    const std::string url = liar.baseUrl() + "/pack.gguf";
    transport
        .transferWithResumeData(DownloadResumeData{url, url, "CFNetworkDownload_kept1.tmp", "\"v1\""}.encoded(),
                                configuration, delegate)
        ->start();
    EXPECT_TRUE(delegate->waitForOutcome().errorMessage.has_value());
    ASSERT_FALSE(delegate->progress.empty());
    // The written count starts at the 1000 kept bytes, and the total stays unknown.
    EXPECT_EQ(delegate->progress.front(), std::make_pair(int64_t{1000}, int64_t{-1}));
}

TEST_F(DownloadTransferTests, FollowsRedirectsOnlyWhereTheDelegateAgrees) {
    server.setBehaviour({.redirects = {{"/pack.gguf", "/mirror/pack.gguf"}}});
    auto followed = std::make_shared<RecordingDelegate>();
    const auto transfer = fresh(followed);
    EXPECT_EQ(followed->waitForOutcome().httpStatusCode, 200);
    // The delegate is asked with the absolute URL of the redirect target.
    EXPECT_EQ(followed->redirects, std::vector<std::string>{server.url("/mirror/pack.gguf")});
    EXPECT_EQ(transfer->originalUrl(), server.url());
    EXPECT_EQ(transfer->currentUrl(), server.url("/mirror/pack.gguf"));
    EXPECT_TRUE(followed->finishedContents == server.contents());

    auto refused = std::make_shared<RecordingDelegate>();
    refused->followRedirects = false;
    fresh(refused);
    // A refused redirect ends with the 302 itself, and no file is handed over.
    EXPECT_EQ(refused->waitForOutcome(), (DownloadOutcome{.httpStatusCode = 302}));
    EXPECT_FALSE(refused->finishedFile.has_value());
}

TEST_F(DownloadTransferTests, StopsPromptlyAndKeepsWhatCanBeResumed) {
    server.setBehaviour({.stallAt = mebibyte});
    auto cancelled = std::make_shared<RecordingDelegate>();
    const auto transfer = fresh(cancelled);
    ASSERT_TRUE(cancelled->waitForBytes(mebibyte));
    const auto asked = std::chrono::steady_clock::now();
    transfer->cancel();
    EXPECT_EQ(cancelled->waitForOutcome(2s),
              (DownloadOutcome{.httpStatusCode = 200, .errorMessage = "The operation was cancelled."}));
    // Cancelling must not wait for the stalled server to send more.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);
    EXPECT_EQ(filesLeft(), 0u);

    // Too late to pause: the answer is that there is nothing to resume.
    std::optional<std::optional<std::string>> late;
    // Once the transfer is over, the callback runs at once with no data instead of hanging.
    transfer->cancelProducingResumeData([&](std::optional<std::string> data) { late = std::move(data); });
    ASSERT_TRUE(late.has_value());
    EXPECT_FALSE(late->has_value());

    // A server that falls silent, or drops the connection: failures that can be resumed.
    auto configuration = this->configuration();
    // A one-second timeout turns the stalled server into a timeout failure within the wait.
    configuration.requestTimeout = 1s;
    for (const bool drop : {false, true}) {
        server.setBehaviour(drop ? PackFileServer::Behaviour{.dropAt = mebibyte}
                                 : PackFileServer::Behaviour{.stallAt = mebibyte});
        auto failed = std::make_shared<RecordingDelegate>();
        transport.transferWithUrl(server.url(), configuration, failed)->start();
        const auto outcome = failed->waitForOutcome();
        EXPECT_EQ(outcome.errorMessage, drop ? "The network connection was lost." : "The request timed out.");
        ASSERT_TRUE(outcome.resumeData.has_value());
        const auto data = DownloadResumeData::decode(*outcome.resumeData);
        // A reset loses what was still in flight.
        const auto kept = fs::file_size(dir / "transfers" / data->temporaryFileName);
        // A stalled server leaves exactly the mebibyte on disk. A dropped connection may lose
        // bytes still in flight, but leaves some.
        EXPECT_TRUE(drop ? kept > 0 && kept <= mebibyte : kept == mebibyte) << kept;
        // Each iteration finds its own partial file. Removing this one keeps the next iteration's
        // folder clean.
        fs::remove(dir / "transfers" / data->temporaryFileName);
    }
}

// The partial file is the transfer's own: a failure to write it names the download, not the file.
TEST_F(DownloadTransferTests, AFailedWriteSaysTheModelDownloadCouldNotBeWritten) {
    // A disk that takes only the first mebibyte: the file size limit fails the writes after it as a
    // full disk would, with a sentence of the system's.
    struct sigaction before {};
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process. The old handler is kept for restoring.
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignored, &before), 0);
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit shrinks, so the original limit can be set back afterwards.
    const rlimit full{.rlim_cur = mebibyte, .rlim_max = limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    auto delegate = std::make_shared<RecordingDelegate>();
    fresh(delegate);
    const auto outcome = delegate->waitForOutcome();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_EQ(outcome.errorMessage, "Couldn't write the model download: The file is too large.");
    // The response itself was a 200. Only the write failed, and the outcome carries no resume
    // data.
    EXPECT_EQ(outcome, (DownloadOutcome{.httpStatusCode = 200, .errorMessage = outcome.errorMessage}));
    EXPECT_FALSE(delegate->finishedFile.has_value());
    EXPECT_EQ(filesLeft(), 0u);
}

TEST_F(DownloadTransferTests, SavesResumeDataOfBytesOnDiskAsTheBodyArrives) {
    // Five bytes past two mebibytes, so the last checkpoint cannot land exactly on the stall
    // point.
    const uint64_t stall = 2 * mebibyte + 5;
    server.setBehaviour({.stallAt = stall});
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->folder = dir / "transfers";
    auto configuration = this->configuration();
    // A checkpoint is asked for after each further mebibyte of body.
    configuration.checkpointBytes = mebibyte;
    const auto transfer = transport.transferWithUrl(server.url(), configuration, delegate);
    transfer->start();
    ASSERT_TRUE(delegate->waitForBytes(static_cast<int64_t>(stall)));
    // Once the body starts, then after a mebibyte more, once those bytes are synced to the disk (how
    // many more follow depends on how fast the disk is).
    ASSERT_TRUE(delegate->waitForSaves(2));
    transfer->cancelProducingResumeData([](std::optional<std::string>) {});
    delegate->waitForOutcome();
    const std::vector<int64_t> sizes = delegate->savedSizes;
    // The first save is made before any body byte reaches the file.
    EXPECT_EQ(sizes.front(), 0);
    EXPECT_TRUE(std::ranges::is_sorted(sizes));
    // The second save comes only after at least a mebibyte has been written and synced.
    EXPECT_GE(sizes[1], int64_t{mebibyte});
    // No save can claim more bytes than the server sent before stalling.
    EXPECT_LE(sizes.back(), int64_t{stall});
    // What was saved takes the transfer up again as a pause's resume data would.
    const auto saved = DownloadResumeData::decode(delegate->lastSaved.value_or(""));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->validator, server.entityTag());
    EXPECT_EQ(saved->originalUrl, server.url());

    server.setBehaviour({});
    auto resumedDelegate = std::make_shared<RecordingDelegate>();
    // The last checkpoint resumes with a 206, and the digest still covers the whole file.
    resumed(*delegate->lastSaved, resumedDelegate);
    EXPECT_EQ(resumedDelegate->waitForOutcome().httpStatusCode, 206);
    EXPECT_EQ(resumedDelegate->finishedSha256, Sha256::hexDigest(server.contents()));
}

TEST_F(DownloadTransferTests, WaitsForAHostThatRefusesConnectionsOnlyWhenAsked) {
    // Judging by its use here, this server refuses connections until `open()` is called.
    PackFileServer down(sampleContents(), true);
    auto configuration = this->configuration();
    configuration.caFile = down.caFile();

    auto impatient = std::make_shared<RecordingDelegate>();
    transport.transferWithUrl(down.url(), configuration, impatient)->start();
    // Without `waitsForConnectivity`, a refused connection fails at once and the delegate is never
    // told about waiting.
    EXPECT_EQ(impatient->waitForOutcome().errorMessage, "Could not connect to the server.");
    EXPECT_EQ(impatient->waits, 0);

    // Told once while it tries again, then it goes on by itself once the host answers.
    configuration.waitsForConnectivity = true;
    auto patient = std::make_shared<RecordingDelegate>();
    transport.transferWithUrl(down.url(), configuration, patient)->start();
    ASSERT_TRUE(patient->waitForAWait());
    down.open();
    const auto outcome = patient->waitForOutcome(20s);
    EXPECT_EQ(outcome.httpStatusCode, 200);
    // Told about waiting only once, however many times it tried again before the host answered.
    EXPECT_EQ(patient->waits, 1);
    EXPECT_EQ(patient->finishedSha256, Sha256::hexDigest(down.contents()));

    // Paused while waiting, before any byte: nothing to resume, and it stops at once.
    PackFileServer stillDown(sampleContents(), true);
    configuration.caFile = stillDown.caFile();
    auto paused = std::make_shared<RecordingDelegate>();
    const auto transfer = transport.transferWithUrl(stillDown.url(), configuration, paused);
    transfer->start();
    ASSERT_TRUE(paused->waitForAWait());
    std::optional<std::optional<std::string>> answer;
    // While it is waiting there are no bytes yet, so the pause hands over no resume data.
    transfer->cancelProducingResumeData([&](std::optional<std::string> data) { answer = std::move(data); });
    EXPECT_EQ(paused->waitForOutcome(2s).errorMessage, "The operation was cancelled.");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    // No request ever reached the server that stayed down.
    EXPECT_EQ(stillDown.requests().size(), 0u);
}

}  // namespace
}  // namespace nudgerly
