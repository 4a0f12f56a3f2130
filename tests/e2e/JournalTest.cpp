// The host's journal as the system log: journal files made by systemd-journal-remote from the
// journal's export format, read through the same code as the system's journal, and the program's
// own lines sent to a journal socket.
#include "support/Journals.h"
#include "support/ObjectStore.h"
#include "support/Sandbox.h"
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Testing;

namespace {

const std::string firstBoot(32, '1'), secondBoot(32, '2');

struct Entry {
    std::string boot;
    std::string message;
};

// Journal files below `directory` holding `entries`, one second apart.
void makeJournal(const fs::path& directory, const std::vector<Entry>& entries, size_t padding = 0) {
    std::string text;
    for (size_t i = 0; i < entries.size(); i++)
        text +=
            "__REALTIME_TIMESTAMP=" + std::to_string(firstEntryUsec + static_cast<long long>(i) * 1000000) +
            "\n__MONOTONIC_TIMESTAMP=" + std::to_string(i * 1000000) + "\n_BOOT_ID=" + entries[i].boot +
            "\n_HOSTNAME=orvhost\nSYSLOG_IDENTIFIER=demo\n_PID=42\nPRIORITY=6\n" +
            exportField("MESSAGE", entries[i].message + std::string(padding, 'p')) + "\n";
    writeJournal(directory, text);
}

class JournalLog : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!canMakeJournals()) GTEST_SKIP() << noJournalRemote;
        makeJournal(journal(), {{firstBoot, "first boot line"},
                                {secondBoot, "second boot one"},
                                {secondBoot, "second boot\nwith two lines"}});
        box.config["syslog"]["source"] = "journal";
        box.config["syslog"]["journal"] = journal().string();
    }
    fs::path journal() const { return box.root / "journal"; }
    fs::path logs() const { return box.node("system") / "Logs"; }
    std::string savedText() const {
        std::vector<std::string> files = listFiles(logs());
        return files.empty() ? std::string() : gunzip(readFile(logs() / files[0]));
    }
    Sandbox box;
    const std::map<std::string, std::string> utc{{"TZ", "UTC"}};
};

TEST_F(JournalLog, TheChosenBootIsSavedAsJournalctlPrintsIt) {
    for (const std::string& boot : {secondBoot, std::string("latest")}) {
        fs::remove_all(logs());
        fs::remove_all(box.node("system") / "Service");
        box.config["syslog"]["boot"] = boot;
        RunResult r = box.run({"-m", "log", "--silent"}, utc);
        ASSERT_EQ(r.status, 0) << r.logText() << r.err;
        std::string text = savedText();
        EXPECT_EQ(text, journalctl(journal(), secondBoot)) << boot;
        EXPECT_EQ(text.find("first boot line"), std::string::npos) << boot;
        EXPECT_NE(text.find("demo[42]: second boot\n"), std::string::npos) << text;
    }
}

TEST_F(JournalLog, AllBootsAreSavedWithTheirMarkers) {
    box.config["syslog"]["boot"] = "all";
    RunResult r = box.run({"-m", "log", "--silent"}, utc);
    ASSERT_EQ(r.status, 0) << r.logText() << r.err;
    EXPECT_EQ(savedText(), journalctl(journal(), "all"));
}

// Redacted, the journal's text is journalctl's with its values replaced, a private key written over
// several lines of one entry becoming one placeholder where it began.
TEST_F(JournalLog, ARedactedSaveIsJournalctlsTextWithTheValuesReplaced) {
    fs::remove_all(journal());
    makeJournal(
        journal(),
        {{secondBoot, "login from 192.168.7.7 by alice@example.org"},
         {secondBoot, "key -----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBg\n-----END PRIVATE KEY----- ok"}});
    box.config["privacy"]["redact"] = true;
    box.config["syslog"]["boot"] = "latest";
    RunResult r = box.run({"-m", "log", "--silent"}, utc);
    ASSERT_EQ(r.status, 0) << r.logText() << r.err;
    std::string expected = journalctl(journal(), secondBoot);
    auto replace = [&expected](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("192.168.7.7", "ipv4-0001");
    replace("alice@example.org", "email-0001");
    size_t begin = expected.find("-----BEGIN"), end = expected.find("-----END PRIVATE KEY-----");
    ASSERT_NE(end, std::string::npos);
    expected.replace(begin, end + 25 - begin, "secret-0001");
    EXPECT_EQ(
        savedText(),
        "-- redacted: 1 ipv4, 0 ipv6, 0 mac, 1 email, 0 host, 0 user, 0 home, 1 secret (distinct values "
        "replaced by placeholders; the mapping stays on the machine that wrote this log) --\n" +
            expected);
}

// The second location is given the first one's bytes (copied, not compressed again) and both read
// as journalctl prints the journal.
TEST_F(JournalLog, BothLocationsGetOneCompression) {
    if (access("/usr/bin/strace", X_OK) != 0)
        GTEST_SKIP() << "strace is not installed (apt-get install strace)";
    box.config["syslog"]["boot"] = "all";
    fs::path trace = box.root / "trace.txt";
    box.launcher = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=copy_file_range", "-o", trace.string()};
    std::map<std::string, std::string> env = utc;
    env["ASAN_OPTIONS"] = "exitcode=97:detect_leaks=0";
    RunResult r = box.run({"-m", "log", "--silent"}, env);
    ASSERT_EQ(r.status, 0) << r.logText() << r.err;
    EXPECT_NE(readFile(trace).find("copy_file_range("), std::string::npos) << readFile(trace);
    std::vector<std::string> second = listFiles(box.node("system") / "Service" / "Logs");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(gunzip(readFile(box.node("system") / "Service" / "Logs" / second[0])),
              journalctl(journal(), "all"));
    EXPECT_EQ(savedText(), journalctl(journal(), "all"));
}

// A journal that cannot be read is the system log not being available, with the reason said.
TEST_F(JournalLog, AJournalThatCannotBeReadIsNotAvailable) {
    box.config["syslog"]["journal"] = (box.root / "no-journal-here").string();
    RunResult r = box.run({"-m", "log"}, utc);
    EXPECT_EQ(r.status, 0x83) << r.logText() << r.err;
    EXPECT_NE(r.err.find("scrivletv2: the system log (the journal) is not available: "), std::string::npos)
        << r.err;
    EXPECT_TRUE(listFiles(logs()).empty());
}

// A user who may list the journal's directory but not read its files (not in systemd-journal or
// adm, on a stock host) is told so and what to do; a log save answers "not available" and a log
// upload sends nothing: no run reports success for a log it could not read. Run as nobody.
class UnreadableJournal : public JournalLog {
  protected:
    void SetUp() override {
        JournalLog::SetUp();
        if (IsSkipped()) return;
        if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "needs root and setpriv to run as a user who may not read the journal";
        // Everything of the sandbox is the user's, but the journal's files stay root's, 0640.
        for (const auto& entry : fs::recursive_directory_iterator(box.root))
            if (lchown(entry.path().c_str(), nobody, nobody) != 0) FAIL() << entry.path();
        ASSERT_EQ(chown(box.root.c_str(), nobody, nobody), 0);
        for (const auto& entry : fs::directory_iterator(journal())) {
            ASSERT_EQ(chown(entry.path().c_str(), 0, 0), 0);
            fs::permissions(entry.path(),
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        box.launcher = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    static constexpr uid_t nobody = 65534;
};

TEST_F(UnreadableJournal, ALogSaveSaysNotAvailableAndNamesTheGroup) {
    box.config["syslog"]["boot"] = "all";
    RunResult r = box.run({"-m", "log"}, utc);
    EXPECT_EQ(r.status, 0x83) << r.logText() << r.err;
    EXPECT_NE(r.err.find("may not read the journal's files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sudo usermod -aG systemd-journal $USER"), std::string::npos) << r.err;
    EXPECT_TRUE(listFiles(logs()).empty());
}

TEST_F(UnreadableJournal, ALogUploadSendsNothing) {
    ObjectStore store;
    if (!store.running()) GTEST_SKIP() << store.problem();
    box.config["syslog"]["boot"] = "all";
    std::map<std::string, std::string> env = store.environment();
    env["TZ"] = "UTC";
    RunResult r = box.run({"-m", "log-upload"}, env);
    // A failed collection: 0x8443.
    EXPECT_EQ(r.status, 67) << r.logText() << r.err;
    EXPECT_NE(r.err.find("may not read the journal's files"), std::string::npos) << r.err;
    EXPECT_TRUE(r.calls("Dialog::show").empty() || r.calls("Dialog::show").back()["title"] != "Information")
        << r.logText();
    for (const json& request : store.front().requests())
        EXPECT_NE(request["method"], "PUT") << request;
}

// A large journal: streamed one entry at a time, so the run's memory stays far below the text it
// writes; and the cancel key stops it, leaving nothing.
TEST_F(JournalLog, ALargeJournalIsStreamedAndCanBeCancelled) {
    std::vector<Entry> many;
    for (int i = 0; i < 150000; i++)
        many.push_back({secondBoot, "entry " + std::to_string(i) + " "});
    fs::remove_all(journal());
    makeJournal(journal(), many, 400);
    // The same binary saving a tiny log gives the memory a run needs anyway (a sanitized build's
    // is large); the large journal may add a few windows of it and no more.
    constexpr long allowanceKiB = 24 * 1024;
    // AddressSanitizer keeps freed memory in quarantine, which would count every line ever written;
    // a small quarantine lets the peak show what the run holds (other builds ignore the setting).
    std::map<std::string, std::string> measured = utc;
    measured["ASAN_OPTIONS"] =
        "exitcode=97:detect_leaks=1:quarantine_size_mb=1:thread_local_quarantine_size_kb=64";
    box.config["syslog"]["source"] = "store";
    RunResult tiny = box.run({"-m", "log", "--silent"}, measured);
    fs::remove_all(logs());
    fs::remove_all(box.node("system") / "Service");
    box.config["syslog"]["source"] = "journal";
    box.config["syslog"]["boot"] = secondBoot;
    RunResult r = box.run({"-m", "log", "--silent"}, measured);
    ASSERT_EQ(r.status, 0) << r.logText() << r.err;
    std::string text = savedText();
    EXPECT_GT(text.size(), 60u << 20);
    EXPECT_LT(r.peakKiB, tiny.peakKiB + allowanceKiB)
        << "a tiny log's run peaks at " << tiny.peakKiB << " KiB";

    fs::remove_all(logs());
    fs::remove_all(box.node("system") / "Service");
    // Cancelled at the first location's second status: its end is held back, so that it still runs
    // then however fast the machine.
    box.addFault({{"op", "SysLogExport::run"}, {"path", "/system/Logs/*"}, {"delayMs", 400}, {"error", 0}});
    box.script["cancel"] = json::array({{{"progress", 1}, {"query", 2}}});
    RunResult cancelled = box.run({"-m", "log"}, utc);
    EXPECT_EQ(cancelled.status, 66) << cancelled.logText();
    EXPECT_EQ(cancelled.out, "User aborted\n");
    EXPECT_TRUE(listFiles(logs()).empty());
}

// A journal file cut short while a save or an upload reads it (journald rotating or vacuuming
// it): the reader survives the missing pages of its mapping, and nothing torn is published.
class CutShortJournal : public JournalLog {
  protected:
    void SetUp() override {
        JournalLog::SetUp();
        if (IsSkipped()) return;
        std::vector<Entry> many;
        for (int i = 0; i < 150000; i++)
            many.push_back({secondBoot, "entry " + std::to_string(i) + " "});
        fs::remove_all(journal());
        makeJournal(journal(), many, 400);
        box.config["syslog"]["boot"] = secondBoot;
        box.config["syslog"]["level"] = 1;
    }
    // Cuts the journal's file to its first page once the run has reported progress: the pages the
    // reader has mapped beyond are gone.
    std::function<bool()> cutOnceUnderWay() {
        return [this] {
            if (readFile(box.root / "transcript.jsonl").find("Progress.setValue") == std::string::npos)
                return false;
            for (const auto& entry : fs::directory_iterator(journal()))
                fs::resize_file(entry.path(), 4096);
            return true;
        };
    }
    static constexpr int nothing = 0;
};

TEST_F(CutShortJournal, ASaveSurvivesAndLeavesNoTornFile) {
    RunResult r = box.runInterrupted({"-m", "log"}, nothing, cutOnceUnderWay(), utc);
    EXPECT_NE(r.status, endedBy + SIGBUS) << "ended by SIGBUS";
    EXPECT_TRUE(r.status == 0 || r.status == 67) << r.status << r.logText() << r.err;
    for (const fs::path& directory : {logs(), box.node("system") / "Service" / "Logs"})
        for (const std::string& name : listFiles(directory))
            EXPECT_FALSE(gunzip(readFile(directory / name)).empty()) << name << " is torn";
}

TEST_F(CutShortJournal, AnUploadSurvivesAndSendsNoTornLog) {
    ObjectStore store;
    if (!store.running()) GTEST_SKIP() << store.problem();
    std::map<std::string, std::string> env = store.environment();
    env["TZ"] = "UTC";
    RunResult r = box.runInterrupted({"-m", "log-upload"}, nothing, cutOnceUnderWay(), env);
    EXPECT_NE(r.status, endedBy + SIGBUS) << "ended by SIGBUS";
    EXPECT_TRUE(r.status == 0 || r.status == 67) << r.status << r.logText() << r.err;
    if (r.status == 0) {
        std::string stored;
        ASSERT_TRUE(store.object(shownTag(r) + "/Orvane-syslog-user.log.gz", stored));
        EXPECT_FALSE(gunzip(stored).empty());
    }
}

// The log upload sends the same text.
TEST_F(JournalLog, TheLogUploadSendsTheSameText) {
    ObjectStore store;
    if (!store.running()) GTEST_SKIP() << store.problem();
    box.config["syslog"]["boot"] = secondBoot;
    std::map<std::string, std::string> env = store.environment();
    env["TZ"] = "UTC";
    RunResult r = box.run({"-m", "log-upload"}, env);
    ASSERT_EQ(r.status, 0) << r.logText();
    std::string stored;
    ASSERT_TRUE(store.object(shownTag(r) + "/Orvane-syslog-user.log.gz", stored));
    EXPECT_EQ(gunzip(stored), journalctl(journal(), secondBoot));
}

// The program's own lines, sent to a journal: in a mount namespace of its own, the test binds a
// datagram socket where journald's would be and reads what a run sends there.
TEST(JournalWrite, LinesGoToARunningJournalWithTheirFields) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace with a journal socket of its own";
    Sandbox box;
    box.config["syslog"]["source"] = "auto";
    writeFile(box.work() / "x.txt", "hello\n");
    fs::path received = box.root / "datagrams.txt";
    pid_t child = fork();
    if (child == 0) {
        // The child owns the namespace: the test process and its threads stay as they are.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(90);
        fs::create_directories("/run/systemd/journal");
        if (mount("tmpfs", "/run/systemd/journal", "tmpfs", 0, nullptr) != 0) _exit(91);
        int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/run/systemd/journal/socket");
        if (bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(92);
        RunResult r = box.run({"--silent", "x.txt"});
        std::string all;
        char buffer[65536];
        for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            all.append(buffer, static_cast<size_t>(n)).append("\n--\n");
        writeFile(received, all);
        _exit(r.status == 0 ? 0 : 93);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 90 || WEXITSTATUS(status) == 91 || WEXITSTATUS(status) == 92)
        GTEST_SKIP() << "no private mount namespace with a socket could be made here (" << WEXITSTATUS(status)
                     << ")";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string datagrams = readFile(received);
    EXPECT_NE(datagrams.find("MESSAGE=Exit code 0h (0)\n"), std::string::npos) << datagrams;
    EXPECT_NE(datagrams.find("SYSLOG_IDENTIFIER=scrivlet\n"), std::string::npos) << datagrams;
    EXPECT_NE(datagrams.find("PRIORITY=7\n"), std::string::npos) << datagrams;
    EXPECT_NE(datagrams.find("ERROR_CODE=0\n"), std::string::npos) << datagrams;
    // Nothing went to the store.
    EXPECT_FALSE(fs::exists(box.root / "syslog" / "system.log"));
}

} // namespace
