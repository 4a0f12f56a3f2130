// The remote-store client's logic: request signing, settings files, and what a failed request
// leads to.
#include "platform/host/S3Client.h"
#include "platform/host/S3Signature.h"
#include "platform/host/StoreSettings.h"
#include <gtest/gtest.h>

using namespace Libraries::Tarnhold::Remote;

namespace {

const Crypto& crypto() {
    const Crypto* loaded = Crypto::get();
    if (!loaded) throw std::runtime_error("libcrypto is not installed");
    return *loaded;
}

constexpr std::time_t may24of2013 = 1369353600; // 2013-05-24T00:00:00Z

// The worked example of AWS's own documentation for a signed GET of examplebucket/test.txt.
TEST(Signature, MatchesTheWorkedExampleOfTheProtocol) {
    SignedRequest request{
        "GET",
        "/test.txt",
        {},
        {{"Host", "examplebucket.s3.amazonaws.com"},
         {"Range", "bytes=0-9"},
         {"x-amz-content-sha256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}},
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
    Credentials credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
    EXPECT_EQ(signRequest(crypto(), request, credentials, "us-east-1", may24of2013),
              "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
              "SignedHeaders=host;range;x-amz-content-sha256;x-amz-date, "
              "Signature=f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

TEST(Signature, ASessionTokenIsSentAndSigned) {
    SignedRequest request{"PUT", "/b/k", {}, {{"host", "h"}}, unsignedPayload};
    signRequest(crypto(), request, {"A", "S", "token/1"}, "eu-west-2", may24of2013);
    EXPECT_EQ(signedHeaderList(request), "host;x-amz-date;x-amz-security-token");
    bool sent = false;
    for (const auto& [name, value] : request.headers)
        sent |= name == "x-amz-security-token" && value == "token/1";
    EXPECT_TRUE(sent);
}

TEST(Signature, QueryIsSortedAndEncodedAndAnEmptyValueKeepsItsEqualsSign) {
    SignedRequest request{"POST", "/b/k", {{"uploads", ""}}, {{"host", "h"}}, "x"};
    EXPECT_EQ(canonicalRequest(request), "POST\n/b/k\nuploads=\nhost:h\n\nhost\nx");
    request.query = {{"uploadId", "a+b/c"}, {"partNumber", "2"}};
    EXPECT_EQ(canonicalRequest(request), "POST\n/b/k\npartNumber=2&uploadId=a%2Bb%2Fc\nhost:h\n\nhost\nx");
}

TEST(Signature, HeaderValuesAreTrimmedAndRepeatedNamesJoined) {
    SignedRequest request{"GET", "/", {}, {{"Host", "h"}, {"X-A", "  one   two "}, {"x-a", "three"}}, "x"};
    EXPECT_EQ(canonicalRequest(request), "GET\n/\n\nhost:h\nx-a:one two,three\n\nhost;x-a\nx");
}

TEST(Encoding, KeepsOnlyUnreservedBytesAndDotSegmentsAsWritten) {
    EXPECT_EQ(uriEncode("TAG/../../other/planted.png", true), "TAG/../../other/planted.png");
    EXPECT_EQ(uriEncode("a b+c%/d", true), "a%20b%2Bc%25/d");
    EXPECT_EQ(uriEncode("a/b", false), "a%2Fb");
    EXPECT_EQ(uriEncode("\xC3\xBC~", true), "%C3%BC~");
}

TEST(ProfileFile, SectionsNestedKeysAndComments) {
    ProfileFile file = parseProfileFile("# comment\n"
                                        "[default]\n"
                                        "region = eu-central-1\n"
                                        "; another\n"
                                        "[profile ci]\n"
                                        "aws_access_key_id=AK\n"
                                        "s3 =\n"
                                        "  addressing_style = virtual\n"
                                        "  endpoint_url = http://s3.local\n"
                                        "region = us-west-2\n");
    EXPECT_EQ(file["default"]["region"], "eu-central-1");
    EXPECT_EQ(file["profile ci"]["aws_access_key_id"], "AK");
    EXPECT_EQ(file["profile ci"]["s3.addressing_style"], "virtual");
    EXPECT_EQ(file["profile ci"]["s3.endpoint_url"], "http://s3.local");
    EXPECT_EQ(file["profile ci"]["region"], "us-west-2");
    EXPECT_EQ(file["profile ci"].count("s3"), 0u);
}

TEST(ByteSize, BinaryUnitsAsAwsToolsWriteThem) {
    EXPECT_EQ(parseByteSize("65536"), 65536u);
    EXPECT_EQ(parseByteSize("64MiB"), 64 * MiB);
    EXPECT_EQ(parseByteSize("64MB"), 64 * MiB);
    EXPECT_EQ(parseByteSize("16M"), 16 * MiB);
    EXPECT_EQ(parseByteSize("1 GiB"), 1024 * MiB);
    EXPECT_EQ(parseByteSize("12XB"), 0u);
    EXPECT_EQ(parseByteSize("MB"), 0u);
    EXPECT_EQ(parseByteSize("99999999999999999999G"), 0u);
}

TEST(PartSize, AtLeastTheSmallestAndFewEnoughParts) {
    EXPECT_EQ(partSizeFor(100 * MiB, 16 * MiB), 16 * MiB);
    EXPECT_EQ(partSizeFor(100 * MiB, 1 * MiB), minimumPartSize);
    uint64_t terabyte = 1ULL << 40;
    uint64_t part = partSizeFor(terabyte, 16 * MiB);
    EXPECT_LE((terabyte + part - 1) / part, mostParts);
    EXPECT_EQ(part % MiB, 0u);
    EXPECT_LT(part, 16 * MiB * 8);
}

Response answered(long status, const std::string& code = {}) {
    Response r;
    r.status = status;
    if (!code.empty()) r.body = "<Error><Code>" + code + "</Code><Message>m</Message></Error>";
    return r;
}

Response dropped(CURLcode code) {
    Response r;
    r.code = code;
    return r;
}

TEST(Retry, BusyStoresAndDroppedConnectionsAreRetriedRefusalsAreNot) {
    EXPECT_EQ(judge(answered(200)), Verdict::Done);
    EXPECT_EQ(judge(answered(503, "SlowDown")), Verdict::Retry);
    EXPECT_EQ(judge(answered(500)), Verdict::Retry);
    EXPECT_EQ(judge(answered(429)), Verdict::Retry);
    EXPECT_EQ(judge(answered(400, "RequestTimeout")), Verdict::Retry);
    EXPECT_EQ(judge(dropped(CURLE_OPERATION_TIMEDOUT)), Verdict::Retry);
    EXPECT_EQ(judge(dropped(CURLE_SEND_ERROR)), Verdict::Retry);
    EXPECT_EQ(judge(dropped(CURLE_GOT_NOTHING)), Verdict::Retry);
    EXPECT_EQ(judge(answered(403, "SignatureDoesNotMatch")), Verdict::Fail);
    EXPECT_EQ(judge(answered(404, "NoSuchBucket")), Verdict::Fail);
    EXPECT_EQ(judge(answered(301, "PermanentRedirect")), Verdict::Fail);
    EXPECT_EQ(judge(dropped(CURLE_PEER_FAILED_VERIFICATION)), Verdict::Fail);
    Response cancelled = answered(503, "SlowDown");
    cancelled.cancelled = true;
    EXPECT_EQ(judge(cancelled), Verdict::Fail);
    Response unreadable = dropped(CURLE_ABORTED_BY_CALLBACK);
    unreadable.sourceError = 0x25;
    EXPECT_EQ(judge(unreadable), Verdict::Fail);
    Response completedWithError = answered(200, "InternalError");
    completedWithError.errorInBody = true;
    EXPECT_EQ(judge(completedWithError), Verdict::Retry);
}

TEST(Retry, BackoffGrowsIsSpreadAndIsCapped) {
    EXPECT_EQ(backoff(1, 0.0).count(), 100);
    EXPECT_EQ(backoff(1, 1.0).count(), 200);
    EXPECT_EQ(backoff(2, 0.0).count(), 200);
    EXPECT_EQ(backoff(3, 0.99).count(), 796);
    EXPECT_LE(backoff(40, 1.0).count(), 10000);
    EXPECT_GE(backoff(40, 0.0).count(), 5000);
}

TEST(Outcome, TheErrorCodeAFailedRequestReports) {
    EXPECT_EQ(errorFor(answered(413)), 0x8484u);
    EXPECT_EQ(errorFor(answered(400, "EntityTooLarge")), 0x8484u);
    EXPECT_EQ(errorFor(answered(403, "AccessDenied")), 0x8486u);
    EXPECT_EQ(errorFor(dropped(CURLE_RECV_ERROR)), 0x8485u);
    Response cancelled = dropped(CURLE_ABORTED_BY_CALLBACK);
    cancelled.cancelled = true;
    EXPECT_EQ(errorFor(cancelled), 0x8442u);
}

TEST(Xml, FirstElementWithEntitiesDecoded) {
    EXPECT_EQ(xmlValue("<R><UploadId>a&amp;b&lt;c</UploadId></R>", "UploadId"), "a&b<c");
    EXPECT_EQ(xmlValue("<R><Code>X</Code><Code>Y</Code></R>", "Code"), "X");
    EXPECT_EQ(xmlValue("<R><Code>unterminated", "Code"), "");
    EXPECT_EQ(xmlValue("", "Code"), "");
}

} // namespace
