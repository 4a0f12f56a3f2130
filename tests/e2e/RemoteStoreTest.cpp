// Uploads through the binary against the S3-protocol test store behind a strict front that checks
// every signature and digest, and that plays a busy store or a failing network when asked.
#include "platform/host/CryptoLibrary.h"
#include "support/NamedCase.h"
#include "support/StoreTest.h"
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

using namespace Testing;

namespace {

constexpr uint64_t MiB = 1024 * 1024;

std::string md5Base64(const std::string& data) {
    const auto* crypto = Libraries::Tarnhold::Remote::Crypto::get();
    Libraries::Tarnhold::Remote::Crypto::Md5 md5(*crypto);
    md5.update(data.data(), data.size());
    return crypto->base64(md5.finish());
}

std::string crc32Base64(const std::string& data) {
    uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    const char bytes[] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                          static_cast<char>(crc >> 8), static_cast<char>(crc)};
    return Libraries::Tarnhold::Remote::Crypto::get()->base64(std::string(bytes, sizeof bytes));
}

class RemoteStore : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        store->front().setFaults(json::array());
        store->front().clearRequests();
    }
    // The requests of one method (and with one query name, when given) the front got.
    static std::vector<json> requests(const std::string& method, const std::string& query = {},
                                      const StoreFront* front = nullptr) {
        std::vector<json> found;
        for (const json& r : (front ? *front : store->front()).requests())
            if (r["method"] == method && (query.empty() || r["query"].contains(query))) found.push_back(r);
        return found;
    }
};

TEST_F(RemoteStore, EveryRequestIsSignedAndEveryBodyCarriesItsDigest) {
    std::string data = patternedBytes(33 * MiB + 17);
    writeFile(box.work() / "report.bin", data);
    RunResult r = run({"-m", "file-upload", "report.bin"});
    ASSERT_EQ(r.status, 0) << r.logText();
    auto heads = requests("HEAD"), puts = requests("PUT");
    ASSERT_EQ(heads.size(), 1u);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(heads[0]["payloadHash"], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(puts[0]["status"], 200);
    // The CRC-32 of the whole body, summed on every core before the request (the file is large
    // enough to be split); the MD5 a store answers as the ETag is computed on the way.
    EXPECT_EQ(puts[0]["checksumCrc32"], crc32Base64(data));
    EXPECT_EQ(puts[0]["contentType"], "application/octet-stream");
    EXPECT_EQ(puts[0]["userAgent"], "scrivletv2/2.0.0");
    std::string stored;
    ASSERT_TRUE(store->object(shownTag(r) + "/report.bin", stored));
    EXPECT_TRUE(stored == data);

    RunResult log = run({"-m", "log-upload"});
    ASSERT_EQ(log.status, 0) << log.logText();
    EXPECT_EQ(requests("PUT").back()["contentType"], "application/gzip");
}

struct Refusal {
    const char* name;
    std::map<std::string, std::string> env;
    std::string diagnosis;
};
using Testing::PrintTo;
class RemoteStoreRefusal : public RemoteStore, public ::testing::WithParamInterface<Refusal> {};

// What the store said is in the log beside the upload's own line; nothing is retried.
TEST_P(RemoteStoreRefusal, IsLoggedWithTheStoresCodeAndNotRetried) {
    writeFile(box.work() / "a.txt", "abc");
    RunResult r = run({"-m", "file-upload", "a.txt"}, GetParam().env);
    EXPECT_EQ(r.status, 67) << r.logText();
    EXPECT_TRUE(r.logged(4, "File upload failed; error: 8486h (33926)")) << r.logText();
    EXPECT_TRUE(r.logged(4, "Remote store request PUT ")) << r.logText();
    EXPECT_TRUE(r.logged(4, GetParam().diagnosis)) << r.logText();
    EXPECT_EQ(requests("PUT").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteStore, RemoteStoreRefusal,
    ::testing::Values(
        Refusal{"WrongSecret", {{"ORVANE_REMOTE_SECRET_KEY", "not-the-secret"}}, "403 SignatureDoesNotMatch"},
        Refusal{"WrongRegion", {{"ORVANE_REMOTE_REGION", "eu-west-1"}}, "400 AuthorizationHeaderMalformed"},
        Refusal{"WrongKey", {{"ORVANE_REMOTE_ACCESS_KEY", "NOBODY"}}, "403 InvalidAccessKeyId"},
        Refusal{"MissingBucket", {{"ORVANE_REMOTE_BUCKET", "missing"}}, "404 NoSuchBucket"}),
    caseName);

// The name is the key below the tag, whatever it holds: the tag shown finds the upload.
TEST_F(RemoteStore, DotSegmentsStayInTheKeyBelowTheTag) {
    writeFile(box.work() / "shot.png", "png");
    RunResult r = run({"-m", "screenshot-upload", "shot.png", "../../other/planted.png"});
    ASSERT_EQ(r.status, 0) << r.logText();
    std::string tag = shownTag(r);
    auto puts = requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0]["bucket"], "orvane");
    EXPECT_EQ(puts[0]["key"], tag + "/../../other/planted.png");
    std::string stored;
    EXPECT_TRUE(store->object(tag + "/../../other/planted.png", stored));
    EXPECT_EQ(stored, "png");

    RunResult log = run({"-m", "log-upload", "--suffix=x/../../../../other/z"});
    ASSERT_EQ(log.status, 0) << log.logText();
    EXPECT_EQ(requests("PUT").back()["key"], shownTag(log) + "/Orvane-syslog-x/../../../../other/z.log.gz");
    EXPECT_EQ(requests("PUT").back()["bucket"], "orvane");
}

TEST_F(RemoteStore, TemporaryCredentialsFromTheAwsVariablesAreSentAndNeverLogged) {
    FrontSettings settings;
    settings.accessKey = "ASIATEMPORARY";
    settings.secretKey = "temporary-secret-value";
    settings.sessionToken = "session-token-value/with+signs=";
    auto front = store->addFront(settings);
    ASSERT_TRUE(front->running());
    writeFile(box.work() / "a.txt", "abc");
    std::map<std::string, std::string> env{{"ORVANE_REMOTE_ENDPOINT", front->endpoint()},
                                           {"ORVANE_REMOTE_BUCKET", "orvane"},
                                           {"AWS_ACCESS_KEY_ID", settings.accessKey},
                                           {"AWS_SECRET_ACCESS_KEY", settings.secretKey},
                                           {"AWS_SESSION_TOKEN", settings.sessionToken}};
    RunResult r = box.run({"-m", "file-upload", "a.txt"}, env);
    ASSERT_EQ(r.status, 0) << r.logText();
    EXPECT_TRUE(requests("PUT", "", front.get()).at(0)["securityToken"]);
    for (const std::string& secret : {settings.secretKey, settings.sessionToken}) {
        EXPECT_EQ(r.logText().find(secret), std::string::npos);
        EXPECT_EQ(r.out.find(secret), std::string::npos);
        EXPECT_EQ(r.err.find(secret), std::string::npos);
    }

    env.erase("AWS_SESSION_TOKEN");
    RunResult without = box.run({"-m", "file-upload", "a.txt"}, env);
    EXPECT_EQ(without.status, 67);
    EXPECT_TRUE(without.logged(4, "403 InvalidToken")) << without.logText();
}

TEST_F(RemoteStore, AProfileOfTheAwsFilesGivesCredentialsAndRegion) {
    FrontSettings settings;
    settings.region = "eu-west-2";
    settings.accessKey = "AKPROFILE";
    settings.secretKey = "profile-secret";
    settings.sessionToken = "profile-token";
    auto front = store->addFront(settings);
    ASSERT_TRUE(front->running());
    writeFile(box.root / "home" / ".aws" / "credentials", "[default]\naws_access_key_id = WRONG\n"
                                                          "aws_secret_access_key = WRONG\n\n[ci]\n"
                                                          "aws_access_key_id = AKPROFILE\n"
                                                          "aws_secret_access_key = profile-secret\n"
                                                          "aws_session_token = profile-token\n");
    writeFile(box.root / "home" / ".aws" / "config",
              "[default]\nregion = us-east-1\n[profile ci]\nregion = eu-west-2\n"
              "endpoint_url = " +
                  front->endpoint() + "\n");
    writeFile(box.work() / "a.txt", "abc");
    RunResult r =
        box.run({"-m", "file-upload", "a.txt"}, {{"ORVANE_REMOTE_BUCKET", "orvane"}, {"AWS_PROFILE", "ci"}});
    ASSERT_EQ(r.status, 0) << r.logText();
    EXPECT_EQ(requests("PUT", "", front.get()).size(), 1u);
    // The program's own settings come first.
    RunResult own = box.run(
        {"-m", "file-upload", "a.txt"},
        {{"ORVANE_REMOTE_BUCKET", "orvane"}, {"AWS_PROFILE", "ci"}, {"ORVANE_REMOTE_REGION", "us-east-1"}});
    EXPECT_EQ(own.status, 67);
    EXPECT_TRUE(own.logged(4, "AuthorizationHeaderMalformed")) << own.logText();
}

TEST_F(RemoteStore, ABusyStoreIsAskedAgainAfterAPause) {
    std::string data = patternedBytes(200000);
    writeFile(box.work() / "a.bin", data);
    store->front().setFaults(
        json::array({{{"method", "PUT"}, {"status", 503}, {"code", "SlowDown"}, {"times", 2}}}));
    RunResult r = run({"-m", "file-upload", "a.bin"});
    ASSERT_EQ(r.status, 0) << r.logText();
    EXPECT_EQ(requests("PUT").size(), 3u);
    EXPECT_TRUE(r.logged(3, "(503 SlowDown")) << r.logText();
    EXPECT_TRUE(r.logged(3, "attempt 3 of 3")) << r.logText();
    std::string stored;
    ASSERT_TRUE(store->object(shownTag(r) + "/a.bin", stored));
    EXPECT_TRUE(stored == data);
}

TEST_F(RemoteStore, AStoreThatStaysBusyFailsAfterTheConfiguredAttempts) {
    writeFile(box.work() / "a.bin", "abc");
    store->front().setFaults(json::array({{{"method", "PUT"}, {"status", 500}, {"code", "InternalError"}}}));
    RunResult r = run({"-m", "file-upload", "a.bin"});
    EXPECT_EQ(r.status, 67);
    EXPECT_EQ(requests("PUT").size(), 3u);
    EXPECT_TRUE(r.logged(4, "failed: 500 InternalError")) << r.logText();
    store->front().clearRequests();
    RunResult once = run({"-m", "file-upload", "a.bin"}, {{"ORVANE_REMOTE_MAX_ATTEMPTS", "1"}});
    EXPECT_EQ(once.status, 67);
    EXPECT_EQ(requests("PUT").size(), 1u);
}

// A bucket in another region: the store says which, and so does the log line.
TEST_F(RemoteStore, AWrongRegionIsNamedWithTheBucketsOwn) {
    writeFile(box.work() / "a.bin", "abc");
    store->front().setFaults(json::array(
        {{{"method", "PUT"}, {"status", 301}, {"code", "PermanentRedirect"}, {"region", "eu-north-1"}}}));
    RunResult r = run({"-m", "file-upload", "a.bin"});
    EXPECT_EQ(r.status, 67);
    EXPECT_TRUE(r.logged(4, "301 PermanentRedirect: fault plan (the bucket is in region eu-north-1"))
        << r.logText();
    EXPECT_EQ(requests("PUT").size(), 1u);
}

struct NetworkFault {
    const char* name;
    json rule;
    size_t attempts;
};
class RemoteStoreNetwork : public RemoteStore, public ::testing::WithParamInterface<NetworkFault> {};

// A connection that stalls or drops is a failed attempt; one that is slow but steady is not.
TEST_P(RemoteStoreNetwork, TheUploadArrivesWhole) {
    std::string data = patternedBytes(MiB + 5);
    writeFile(box.work() / "a.bin", data);
    store->front().setFaults(json::array({GetParam().rule}));
    RunResult r = run({"-m", "file-upload", "a.bin"}, {{"ORVANE_REMOTE_STALL_SECONDS", "1"}});
    ASSERT_EQ(r.status, 0) << r.logText();
    // A transfer that keeps moving is never taken for a stall: one PUT. A stalled or dropped one is
    // sent again; on a starved machine a retry may itself stall once more, within the 3 attempts.
    size_t puts = requests("PUT").size();
    if (GetParam().attempts == 1)
        EXPECT_EQ(puts, 1u) << r.logText();
    else
        EXPECT_TRUE(puts >= GetParam().attempts && puts <= 3) << puts << " PUTs\n" << r.logText();
    std::string stored;
    ASSERT_TRUE(store->object(shownTag(r) + "/a.bin", stored));
    EXPECT_TRUE(stored == data);
}

INSTANTIATE_TEST_SUITE_P(
    RemoteStore, RemoteStoreNetwork,
    ::testing::Values(
        NetworkFault{"StallMidBody", {{"method", "PUT"}, {"stallAfter", 300000}, {"times", 1}}, 2},
        NetworkFault{"CloseMidBody", {{"method", "PUT"}, {"closeAfter", 300000}, {"times", 1}}, 2},
        NetworkFault{"SlowButSteady", {{"method", "PUT"}, {"bytesPerSecond", 400000}}, 1}),
    caseName);

struct Answer {
    const char* name;
    json rule;
    std::string logged;
    std::string shown;
};
class RemoteStoreAnswer : public RemoteStore, public ::testing::WithParamInterface<Answer> {};

// What the store, or what stands before it, answers an upload decides what the user is shown: a body
// too large, a refusal, a connection dropped on every attempt, and a refusal that never ends (read up
// to a bound, with memory bounded: the sanitized build's own limits would end a run that grew).
TEST_P(RemoteStoreAnswer, IsLoggedAndShownWithItsCode) {
    writeFile(box.work() / "a.bin", patternedBytes(MiB));
    store->front().setFaults(json::array({GetParam().rule}));
    RunResult r = run({"-m", "file-upload", "a.bin"});
    EXPECT_EQ(r.status, 67) << r.logText();
    EXPECT_TRUE(r.logged(4, GetParam().logged)) << r.logText();
    auto shown = r.calls("Dialog::show");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["title"], "UPLOAD FILE FAILED");
    EXPECT_EQ(shown[0]["text"], GetParam().shown);
}

const std::string tooLarge = "File upload failed; error: 8484h (33924)";
const std::string shownTooLarge = "SIZE OF DATA TO UPLOAD IS TOO LARGE\n\nERROR: 0x50008484 (1342211204)";
const std::string refused = "File upload failed; error: 8486h (33926)";
const std::string shownRefused = "UPLOAD OF FILE FAILED\n\nERROR: 0x50008486 (1342211206)";
INSTANTIATE_TEST_SUITE_P(
    RemoteStore, RemoteStoreAnswer,
    ::testing::Values(
        Answer{
            "PayloadTooLarge", {{"method", "PUT"}, {"status", 413}, {"bare", true}}, tooLarge, shownTooLarge},
        Answer{"EntityTooLarge",
               {{"method", "PUT"}, {"status", 400}, {"code", "EntityTooLarge"}},
               tooLarge,
               shownTooLarge},
        Answer{"AccessDenied",
               {{"method", "PUT"}, {"status", 403}, {"code", "AccessDenied"}},
               refused,
               shownRefused},
        Answer{"EndlessRefusal",
               {{"method", "PUT"}, {"status", 403}, {"code", "AccessDenied"}, {"endless", true}},
               refused,
               shownRefused},
        Answer{"DroppedEveryTime",
               {{"method", "PUT"}, {"closeAfter", 256 * 1024}},
               "File upload failed; error: 8485h (33925)",
               "UPLOAD OF FILE FAILED\n\nERROR: 0x50008485 (1342211205)"}),
    caseName);

const std::map<std::string, std::string> inParts{{"ORVANE_REMOTE_MULTIPART_THRESHOLD", "1MiB"},
                                                 {"ORVANE_REMOTE_PART_SIZE", "5MiB"}};

TEST_F(RemoteStore, ALargeFileGoesInPartsEachWithItsDigestAndArrivesWhole) {
    std::string data = patternedBytes(11 * MiB + 3);
    writeFile(box.work() / "big.bin", data);
    store->front().setFaults(
        json::array({{{"method", "PUT"}, {"partNumber", 2}, {"status", 503}, {"times", 1}}}));
    RunResult r = run({"-m", "file-upload", "big.bin"}, inParts);
    ASSERT_EQ(r.status, 0) << r.logText();
    ASSERT_EQ(requests("POST", "uploads").size(), 1u);
    auto parts = requests("PUT", "partNumber");
    ASSERT_EQ(parts.size(), 4u); // part 2 twice
    std::vector<std::string> numbers;
    for (const json& part : parts) {
        numbers.push_back(part["query"]["partNumber"]);
        uint64_t offset = (std::stoul(numbers.back()) - 1) * 5 * MiB;
        EXPECT_EQ(part["contentMd5"], md5Base64(data.substr(offset, 5 * MiB))) << numbers.back();
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "2", "3"}));
    EXPECT_EQ(requests("POST", "uploadId").size(), 1u);
    std::string stored;
    ASSERT_TRUE(store->object(shownTag(r) + "/big.bin", stored));
    EXPECT_TRUE(stored == data) << stored.size() << " bytes stored";
    EXPECT_EQ(store->openMultipartUploads(), 0u);
    EXPECT_EQ(r.calls("Progress.setValue").back()["value"], 100);
}

TEST_F(RemoteStore, AFailedPartAbortsTheUpload) {
    writeFile(box.work() / "big.bin", patternedBytes(11 * MiB));
    store->front().setFaults(json::array({{{"method", "PUT"}, {"partNumber", 2}, {"status", 500}}}));
    RunResult r = run({"-m", "file-upload", "big.bin"}, inParts);
    EXPECT_EQ(r.status, 67) << r.logText();
    EXPECT_EQ(requests("PUT", "partNumber").size(), 4u); // part 1, then part 2 three times
    ASSERT_EQ(requests("DELETE", "uploadId").size(), 1u);
    EXPECT_EQ(requests("DELETE", "uploadId")[0]["status"], 204);
    EXPECT_EQ(store->openMultipartUploads(), 0u);
}

// Interrupted once a part has arrived and while the next is on its way.
TEST_F(RemoteStore, ACancelDuringAMultipartUploadAbortsIt) {
    writeFile(box.work() / "big.bin", patternedBytes(16 * MiB));
    store->front().setFaults(json::array({{{"method", "PUT"}, {"bytesPerSecond", 8 * MiB}}}));
    std::map<std::string, std::string> env = store->front().environment();
    env.insert(inParts.begin(), inParts.end());
    RunResult r = box.runInterrupted(
        {"-m", "file-upload", "big.bin"}, SIGINT, [] { return !requests("PUT", "partNumber").empty(); }, env);
    EXPECT_EQ(r.status, endedBy + SIGINT) << r.logText();
    EXPECT_TRUE(r.logged(1, "User aborted file upload")) << r.logText();
    EXPECT_EQ(requests("DELETE", "uploadId").size(), 1u);
    EXPECT_TRUE(requests("POST", "uploadId").empty());
    EXPECT_EQ(store->openMultipartUploads(), 0u);
}

// A bit changed on the way is caught by the store, in one PUT and in a part, and nothing is kept.
TEST_F(RemoteStore, ABodyDamagedOnTheWayIsRefusedByTheStore) {
    std::string data = patternedBytes(40 * MiB + 5);
    writeFile(box.work() / "a.bin", data);
    store->front().setFaults(json::array({{{"method", "PUT"}, {"damage", true}}}));
    RunResult whole = run({"-m", "file-upload", "a.bin"});
    EXPECT_EQ(whole.status, 67);
    EXPECT_TRUE(whole.logged(4, "failed: 400 BadDigest")) << whole.logText();
    RunResult parts = run({"-m", "file-upload", "a.bin"}, inParts);
    EXPECT_EQ(parts.status, 67);
    EXPECT_TRUE(parts.logged(4, "part 1 failed: 400 BadDigest")) << parts.logText();
    EXPECT_EQ(store->openMultipartUploads(), 0u);
}

TEST_F(RemoteStore, AnETagThatIsNotTheDigestOfWhatWasSentFailsTheUpload) {
    writeFile(box.work() / "a.bin", "abc");
    store->front().setFaults(
        json::array({{{"method", "PUT"}, {"etag", "0123456789abcdef0123456789abcdef"}}}));
    RunResult r = run({"-m", "file-upload", "a.bin"});
    EXPECT_EQ(r.status, 67);
    EXPECT_TRUE(r.logged(4, "with ETag 0123456789abcdef0123456789abcdef, not the MD5")) << r.logText();
    EXPECT_TRUE(r.logged(4, "File upload failed; error: 8485h (33925)")) << r.logText();
}

TEST_F(RemoteStore, VirtualAddressingPutsTheBucketInTheHostName) {
    writeFile(box.work() / "a.txt", "abc");
    std::string endpoint = "http://localhost:" + std::to_string(store->front().port());
    RunResult r = run({"-m", "file-upload", "a.txt"},
                      {{"ORVANE_REMOTE_ENDPOINT", endpoint}, {"ORVANE_REMOTE_ADDRESSING_STYLE", "virtual"}});
    ASSERT_EQ(r.status, 0) << r.logText();
    auto puts = requests("PUT");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_TRUE(puts[0]["virtual"]);
    EXPECT_EQ(puts[0]["rawPath"], "/" + shownTag(r) + "/a.txt");
    std::string stored;
    EXPECT_TRUE(store->object(shownTag(r) + "/a.txt", stored));
}

TEST_F(RemoteStore, SettingsThatCannotBeUsedAreNamed) {
    writeFile(box.work() / "a.txt", "abc");
    RunResult r = run({"-m", "file-upload", "a.txt"}, {{"ORVANE_REMOTE_ADDRESSING_STYLE", "sideways"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("remote.addressingStyle must be \"path\" or \"virtual\""), std::string::npos)
        << r.err;
    EXPECT_TRUE(requests("HEAD").empty());
}

// A setting with a line break would forge a request header: it is refused by name before anything
// is sent. A secret pasted into the wrong setting is never printed whole, and a password in the
// endpoint never reaches the log that a log upload sends.
TEST_F(RemoteStore, SettingsNeverForgeAHeaderNorShowASecret) {
    writeFile(box.work() / "a.txt", "abc");
    RunResult injected =
        run({"-m", "file-upload", "a.txt"},
            {{"AWS_SESSION_TOKEN", "token\r\nx-injected: 1"},
             {"AWS_ACCESS_KEY_ID", store->front().environment().at("ORVANE_REMOTE_ACCESS_KEY")},
             {"AWS_SECRET_ACCESS_KEY", "unused"},
             {"ORVANE_REMOTE_ACCESS_KEY", ""}});
    EXPECT_EQ(injected.status, 2) << injected.err;
    EXPECT_NE(injected.err.find("AWS_SESSION_TOKEN holds a control character"), std::string::npos)
        << injected.err;
    EXPECT_EQ(injected.err.find("x-injected"), std::string::npos) << injected.err;
    EXPECT_TRUE(store->front().requests().empty());

    const std::string secret = "wJalrXUtnFEMIK7MDENGbPxRfiCYEXAMPLEKEY";
    RunResult pasted = run({"-m", "file-upload", "a.txt"}, {{"ORVANE_REMOTE_MAX_ATTEMPTS", secret}});
    EXPECT_EQ(pasted.status, 2);
    EXPECT_NE(pasted.err.find("\"wJa***KEY\""), std::string::npos) << pasted.err;
    EXPECT_EQ(pasted.err.find(secret), std::string::npos) << pasted.err;

    RunResult withPassword = run({"-m", "file-upload", "a.txt"},
                                 {{"ORVANE_REMOTE_ENDPOINT", "http://AKID:SeCrEtPaSsWoRd@127.0.0.1:1"},
                                  {"ORVANE_REMOTE_MAX_ATTEMPTS", "1"}});
    EXPECT_EQ(withPassword.status, 2);
    EXPECT_TRUE(withPassword.logged(4, "Remote store at http://***@127.0.0.1:1 does not answer"))
        << withPassword.logText();
    for (const RunResult* r : {&injected, &pasted, &withPassword})
        for (const std::string& hidden : {secret, std::string("SeCrEtPaSsWoRd")}) {
            EXPECT_EQ(r->logText().find(hidden), std::string::npos);
            EXPECT_EQ(r->err.find(hidden), std::string::npos);
            EXPECT_EQ(r->out.find(hidden), std::string::npos);
        }
}

// A store that answers a little at a time for ever, faster than the stall limit catches, holds an
// attempt no longer than that limit once its answer has begun.
TEST_F(RemoteStore, AnEndlessAnswerEndsTheAttemptWithinTheLimit) {
    writeFile(box.work() / "a.txt", "abc");
    store->front().setFaults(json::array({{{"method", "PUT"}, {"trickleAnswer", 2048}}}));
    std::map<std::string, std::string> env = store->front().environment();
    env["ORVANE_REMOTE_STALL_SECONDS"] = "2";
    env["ORVANE_REMOTE_MAX_ATTEMPTS"] = "1";
    auto started = std::chrono::steady_clock::now();
    RunResult r = box.runInterrupted(
        {"-m", "file-upload", "a.txt"}, SIGKILL, [] { return false; }, env);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 67) << r.logText();
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_TRUE(r.logged(4, "the answer did not end within 2 s of its beginning")) << r.logText();
}

// HTTPS on loopback with a certificate of a test authority that only the run is told to trust.
class RemoteStoreTls : public RemoteStore {
  protected:
    void SetUp() override {
        RemoteStore::SetUp();
        if (IsSkipped()) return;
        fs::path dir = box.root / "tls";
        fs::create_directories(dir);
        writeFile(dir / "san.ext", "subjectAltName=IP:127.0.0.1\n");
        std::string script =
            "cd '" + dir.string() +
            "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca "
            "&& "
            "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1 && "
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days "
            "2 "
            "-extfile san.ext";
        if (std::system((script + " >/dev/null 2>&1").c_str()) != 0)
            GTEST_SKIP() << "openssl could not make a test CA";
        FrontSettings settings;
        settings.certificate = (dir / "server.pem").string();
        settings.privateKey = (dir / "server.key").string();
        front = store->addFront(settings);
        ASSERT_TRUE(front->running());
        ca = (dir / "ca.pem").string();
    }
    std::unique_ptr<StoreFront> front;
    std::string ca;
};

TEST_F(RemoteStoreTls, APrivateAuthorityIsTrustedOnlyWhenNamed) {
    writeFile(box.work() / "a.txt", "abc");
    RunResult untrusted = run({"-m", "file-upload", "a.txt"}, {}, front.get());
    EXPECT_EQ(untrusted.status, 2);
    EXPECT_TRUE(untrusted.logged(4, "Capability query for ZEZ-Uvedaze failed")) << untrusted.logText();
    EXPECT_TRUE(untrusted.logged(4, "certificate")) << untrusted.logText();

    RunResult own = run({"-m", "file-upload", "a.txt"}, {{"ORVANE_REMOTE_CA_BUNDLE", ca}}, front.get());
    EXPECT_EQ(own.status, 0) << own.logText();
    RunResult aws = run({"-m", "file-upload", "a.txt"}, {{"AWS_CA_BUNDLE", ca}}, front.get());
    EXPECT_EQ(aws.status, 0) << aws.logText();
    std::string stored;
    EXPECT_TRUE(store->object(shownTag(aws) + "/a.txt", stored));
}

// A libcurl that cannot do what the client needs is refused before anything is sent.
class OldCurl : public ::testing::Test {
  protected:
    RunResult run(std::map<std::string, std::string> env) {
        writeFile(box.work() / "a.txt", "abc");
        fs::path performed = box.root / "performed";
        env["LD_LIBRARY_PATH"] = SCRIVLET_FAKE_CURL_DIR;
        env["FAKE_CURL_PERFORMED"] = performed.string();
        env["ORVANE_REMOTE_ENDPOINT"] = "http://127.0.0.1:9";
        env["ORVANE_REMOTE_BUCKET"] = "orvane";
        env["ORVANE_REMOTE_ACCESS_KEY"] = "K";
        env["ORVANE_REMOTE_SECRET_KEY"] = "S";
        RunResult r = box.run({"-m", "file-upload", "a.txt"}, env);
        sent = fs::exists(performed);
        return r;
    }
    Sandbox box;
    bool sent = false;
};

TEST_F(OldCurl, IsRefusedAtLoad) {
    RunResult r = run({{"FAKE_CURL_VERSION", "0x074400"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.logged(4, "libcurl 7.68.0 is older than 7.75.0")) << r.logText();
    EXPECT_FALSE(sent);
}

TEST_F(OldCurl, AnOptionItRefusesStopsTheRequest) {
    RunResult r = run({{"FAKE_CURL_VERSION", "0x075800"}, {"FAKE_CURL_REFUSE", "234"}}); // CURLOPT_PATH_AS_IS
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.logged(4, "libcurl option 234")) << r.logText();
    EXPECT_FALSE(sent);
}

} // namespace
