// The system log redacted before it is saved or sent: through the binary, with a log that holds
// each kind of private value in its usual spellings and the look-alikes that must survive.
#include "support/Sandbox.h"
#include "support/StoreTest.h"
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Testing;

namespace {

// Values that must not leave the machine, each written twice in the log.
const std::vector<std::string> privateValues = {
    "192.168.44.7",
    "10.20.30.40",
    "fe80::1c2b:3aff:fe4d:5e6f",
    "2001:db8:0:0:1:0:0:1",
    "00:1a:2B:3c:4d:5E",
    "00-1A-2B-3C-4D-5F",
    "jane.doe+ops@example.org",
    "ROOT@Mail.Example.COM",
    "hunter2",
    "Bearer abc.def-ghi",
    "session=0123abcd",
    "AKIAIOSFODNN7EXAMPLE",
    "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
    "alice",
    "MIIEpAIBAAKCAQEA75fjs",
};
// Look-alikes that stay as they are.
const std::vector<std::string> survivors = {
    "2026-12-08T10:00:00.000Z", "version 2.0.0", "1.2.3",       "7c3a1e52-8d4f-4b1a-9e3c-0f2d5a6b7c8d",
    "user@1000.service",        "12:34:56",      "std::string",
};

std::string hostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// The log as the store holds it, plus a private key written over three lines as the journal shows it.
std::string corpus() {
    std::string log;
    int line = 0;
    auto add = [&](const std::string& text) {
        log += "2026-12-08T10:00:00.000Z L1 app[" + std::to_string(++line) + "]: " + text + "\n";
    };
    for (int round = 0; round < 2; round++) {
        add("Accepted for alice from 192.168.44.7 port 22; peer 10.20.30.40:443");
        add("addresses fe80::1c2b:3aff:fe4d:5e6f%eth0 and [2001:db8:0:0:1:0:0:1]:80");
        add("link 00:1a:2B:3c:4d:5E bridge 00-1A-2B-3C-4D-5F");
        add("mail from <jane.doe+ops@example.org> to ROOT@Mail.Example.COM");
        add("login password=hunter2 Authorization: Bearer abc.def-ghi");
        add("Cookie: session=0123abcd");
        add("aws_access_key_id=AKIAIOSFODNN7EXAMPLE key wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY");
        add("home /home/alice/notes on " + hostName());
        add("key -----BEGIN RSA PRIVATE KEY-----");
        log += "    MIIEpAIBAAKCAQEA75fjs\n    -----END RSA PRIVATE KEY-----\n";
    }
    add("version 2.0.0 (1.2.3) boot 7c3a1e52-8d4f-4b1a-9e3c-0f2d5a6b7c8d user@1000.service at 12:34:56 "
        "std::string");
    return log;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        count++;
    return count;
}

// The placeholders of the run's mapping file, with the value each stands for.
std::vector<std::pair<std::string, std::string>> mapping(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const fs::directory_entry& file : fs::directory_iterator(root / "privacy")) {
        struct stat st {};
        EXPECT_EQ(stat(file.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file.path();
        std::istringstream in(readFile(file.path()));
        for (std::string line; std::getline(in, line);) {
            size_t tab = line.find('\t');
            if (line[0] == '#' || tab == std::string::npos) continue;
            std::string value = line.substr(tab + 1);
            for (size_t at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at))
                value.replace(at, 2, "\n");
            pairs.emplace_back(line.substr(0, tab), value);
        }
    }
    return pairs;
}

// Checks a redacted log against the corpus: its first line counts the values, none of them is left,
// the look-alikes are, and putting the mapping's values back gives the log as it was.
void expectRedacted(const std::string& log, const fs::path& root) {
    std::string first = log.substr(0, log.find('\n') + 1);
    EXPECT_EQ(first.rfind("-- redacted: 2 ipv4, 2 ipv6, 2 mac, 2 email, ", 0), 0u) << first;
    EXPECT_NE(first.find(", 1 user, 0 home, 6 secret"), std::string::npos) << first;
    std::string body = log.substr(first.size());
    for (const std::string& value : privateValues)
        EXPECT_EQ(body.find(value), std::string::npos) << value << " is still in the log";
    EXPECT_EQ(body.find(hostName()), std::string::npos) << "the host name is still in the log";
    for (const std::string& value : survivors)
        EXPECT_NE(body.find(value), std::string::npos) << value << " was redacted";
    // Longest placeholders first, so that none is put back inside another.
    auto pairs = mapping(root);
    ASSERT_FALSE(pairs.empty());
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        for (size_t at = body.find(it->first); at != std::string::npos; at = body.find(it->first, at))
            body.replace(at, it->first.size(), it->second);
    std::string expected = corpus();
    // The private key's lines are one value, its lines without their indent.
    for (size_t at = expected.find("\n    "); at != std::string::npos; at = expected.find("\n    ", at))
        expected.erase(at + 1, 4);
    EXPECT_EQ(body, expected);
}

class Privacy : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(box.root / "syslog" / "system.log.1", corpus());
        box.config["privacy"]["users"] = {"alice"};
    }
    static std::string savedLog(const Sandbox& box) {
        for (const std::string& name : listFiles(box.node("system") / "Logs"))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".log")
                return gunzip(readFile(box.node("system") / "Logs" / name));
        return {};
    }
    Sandbox box;
};

TEST_F(Privacy, ASavedLogKeepsNoValueAndItsMappingStaysHereForTheUserAlone) {
    box.config["privacy"]["redact"] = true;
    RunResult r = box.run({"-m", "log", "--silent"});
    ASSERT_EQ(r.status, 0) << r.err;
    expectRedacted(savedLog(box), box.root);
    EXPECT_NE(r.err.find("the log was redacted; what its placeholders stand for is in " +
                         (box.root / "privacy").string()),
              std::string::npos)
        << r.err;
}

TEST_F(Privacy, RedactionIsOffUnlessAskedFor) {
    RunResult r = box.run({"-m", "log", "--silent"}, {{"ORVANE_REDACT", "0"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string log = savedLog(box);
    EXPECT_NE(log.find("hunter2"), std::string::npos);
    EXPECT_NE(log.find("192.168.44.7"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.root / "privacy"));
}

TEST(PrivacyUpload, AnUploadedLogIsRedactedAndTheMappingIsNotSent) {
    ObjectStore store;
    if (!store.running()) GTEST_SKIP() << store.problem();
    Sandbox box;
    writeFile(box.root / "syslog" / "system.log.1", corpus());
    box.config["privacy"]["users"] = {"alice"};
    std::map<std::string, std::string> env = store.environment();
    env["ORVANE_REDACT"] = "1";
    RunResult r = box.run({"-m", "log-upload", "--silent"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string stored;
    ASSERT_TRUE(store.object(shownTag(r) + "/Orvane-syslog-user.log.gz", stored));
    std::string log = gunzip(stored);
    expectRedacted(log, box.root);
    for (const auto& [placeholder, value] : mapping(box.root))
        EXPECT_EQ(occurrences(log, value), 0u) << value;
}

} // namespace

namespace {

// A throw-away GnuPG home with one key pair, made with gpg itself.
class GnupgHome {
  public:
    GnupgHome() {
        std::string pattern = (fs::temp_directory_path() / "scrivlet-gpg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        home = pattern;
        usable = gpg("--quick-gen-key 'Support <support@example.org>' future-default default never") &&
                 gpg("--armor --export support@example.org > " + (home / "support.asc").string());
        fingerprint = firstFingerprint();
    }
    ~GnupgHome() {
        gpg("--no-autostart --kill-agent >/dev/null 2>&1 || gpgconf --homedir " + home.string() +
            " --kill all");
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    bool gpg(const std::string& arguments) const {
        std::string command =
            "gpg --batch --quiet --homedir '" + home.string() + "' --passphrase '' " + arguments;
        return std::system((command + " 2>>'" + (home / "gpg.err").string() + "'").c_str()) == 0;
    }
    std::string firstFingerprint() const {
        fs::path listing = home / "keys.txt";
        if (!gpg("--with-colons --list-keys > " + listing.string())) return {};
        std::istringstream in(readFile(listing));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("fpr:", 0) == 0) return line.substr(12, line.find(':', 12) - 12);
        return {};
    }
    fs::path home;
    std::string fingerprint;
    bool usable = false;
};

class Encrypted : public StoreTest {
  protected:
    static void SetUpTestSuite() {
        StoreTest::SetUpTestSuite();
        gnupg = std::make_unique<GnupgHome>();
    }
    static void TearDownTestSuite() {
        StoreTest::TearDownTestSuite();
        gnupg.reset();
    }
    void SetUp() override {
        StoreTest::SetUp();
        if (!IsSkipped() && !gnupg->usable) GTEST_SKIP() << "gpg cannot make a key here (install gpg)";
    }
    RunResult upload(const std::vector<std::string>& args, const std::string& recipients) {
        return run(args, {{"GNUPGHOME", gnupg->home.string()}, {"ORVANE_REMOTE_ENCRYPT_TO", recipients}});
    }
    // The stored object decrypted with the key's secret half.
    std::string decrypted(const std::string& key) {
        std::string stored;
        EXPECT_TRUE(store->object(key, stored)) << key;
        writeFile(box.root / "object.gpg", stored);
        fs::path plain = box.root / "object.plain";
        fs::remove(plain);
        EXPECT_TRUE(gnupg->gpg("--decrypt -o " + plain.string() + " " + (box.root / "object.gpg").string()));
        return fs::exists(plain) ? readFile(plain) : std::string();
    }
    static inline std::unique_ptr<GnupgHome> gnupg;
};

TEST_F(Encrypted, AFileIsStoredAsAnOpenPgpMessageThatGpgOpens) {
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 131 + i / 4096);
    writeFile(box.work() / "report.bin", data);
    // By fingerprint (from the keyring), and by key file (a keyring of its own is not needed).
    for (const std::string& recipient : {gnupg->fingerprint, (gnupg->home / "support.asc").string()}) {
        store->front().clearRequests();
        RunResult r = upload({"-m", "file-upload", "report.bin"}, recipient);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string key = shownTag(r) + "/report.bin";
        std::string stored;
        ASSERT_TRUE(store->object(key, stored));
        EXPECT_EQ(stored.find(data.substr(0, 4096)), std::string::npos) << "the object is not encrypted";
        EXPECT_TRUE(decrypted(key) == data) << "the decrypted object differs from the file";
        auto requests = store->front().requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back()["contentType"], "application/pgp-encrypted");
    }
}

TEST_F(Encrypted, ALogIsRedactedThenEncrypted) {
    writeFile(box.root / "syslog" / "system.log.1", corpus());
    box.config["privacy"] = {{"redact", true}, {"users", {"alice"}}};
    RunResult r = upload({"-m", "log-upload", "--silent"}, gnupg->fingerprint);
    ASSERT_EQ(r.status, 0) << r.err;
    expectRedacted(gunzip(decrypted(shownTag(r) + "/Orvane-syslog-user.log.gz")), box.root);
}

// A recipient whose key is missing, expired or not a key at all: nothing is read or sent, and the
// client's creation fails saying why.
TEST_F(Encrypted, AnUnusableRecipientStopsTheUploadBeforeAnythingIsSent) {
    ASSERT_TRUE(gnupg->gpg("--faked-system-time 20200101T000000 --quick-gen-key 'Old <old@example.org>' "
                           "future-default default 1d"));
    writeFile(box.root / "old.asc", "");
    ASSERT_TRUE(gnupg->gpg("--armor --export old@example.org > " + (box.root / "old.asc").string()));
    writeFile(box.work() / "a.txt", "secret report");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0123456789ABCDEF0123456789ABCDEF01234567", "No public key"},
        {(box.root / "old.asc").string(), "cannot be used"},
        {"support@example.org", "neither a key's fingerprint"},
        {gnupg->fingerprint + "," + (box.work() / "a.txt").string(), "cannot be used"}};
    for (const auto& [recipients, cause] : cases) {
        store->front().clearRequests();
        for (const std::vector<std::string>& args : {std::vector<std::string>{"-m", "file-upload", "a.txt"},
                                                     std::vector<std::string>{"-m", "log-upload"}}) {
            RunResult r = upload(args, recipients);
            EXPECT_EQ(r.status, 2) << recipients << r.err;
            ASSERT_EQ(r.calls("Dialog::show").size(), 1u);
            EXPECT_NE(r.calls("Dialog::show")[0]["text"].get<std::string>().find("ERROR: 0x20008443"),
                      std::string::npos);
            EXPECT_NE(r.err.find("the upload cannot be encrypted, so nothing is sent: "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(cause), std::string::npos) << r.err;
        }
        for (const auto& request : store->front().requests())
            EXPECT_NE(request["method"], "PUT") << recipients;
    }
    // No gpg where the program looks for it (the PATH): the same end, saying what to install.
    std::map<std::string, std::string> env = store->environment();
    env["GNUPGHOME"] = gnupg->home.string();
    env["ORVANE_REMOTE_ENCRYPT_TO"] = gnupg->fingerprint;
    env["PATH"] = (box.root / "no-programs-here").string();
    store->front().clearRequests();
    RunResult r = box.run({"-m", "file-upload", "a.txt"}, env);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("GnuPG, which encrypts the uploads, cannot be used"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("apt-get install gpg"), std::string::npos) << r.err;
    for (const auto& request : store->front().requests())
        EXPECT_NE(request["method"], "PUT");
}

} // namespace
