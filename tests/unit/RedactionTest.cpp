// The redaction of log lines: each kind of private value in its usual spellings replaced by a
// placeholder that is the same for the same value, and the look-alikes a log is full of left alone.
#include "platform/host/Redaction.h"
#include "platform/host/RedactionShapes.h"
#include "platform/host/RedactionSieve.h"
#include "platform/host/RedactionWords.h"
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace Redaction;

std::unique_ptr<Redactor> redactor(Rules rules = {}) {
    std::string problem;
    auto made = Redactor::create(rules, problem);
    EXPECT_TRUE(made) << problem;
    return made;
}

std::string redacted(Redactor& r, const std::string& line) {
    return r.redacted(line);
}

TEST(Redaction, EachKindInItsSpellingsBecomesItsPlaceholder) {
    auto r = redactor();
    struct Case {
        std::string line, expected;
    } cases[] = {
        {"from 192.168.10.7 port 22", "from ipv4-0001 port 22"},
        {"peer=192.168.10.7:443, again [192.168.10.7]", "peer=ipv4-0001:443, again [ipv4-0001]"},
        {"addr fe80::1c2b:3aff:fe4d:5e6f%eth0 and 2001:db8::8a2e:370:7334.",
         "addr ipv6-0001%eth0 and ipv6-0002."},
        {"v6 ::ffff:10.1.2.3 loop ::1", "v6 ipv6-0003 loop ipv6-0004"},
        {"link 00:1A:2b:3c:4D:5e / 00-1a-2b-3c-4d-5f / 001a.2b3c.4d60",
         "link mac-0001 / mac-0002 / mac-0003"},
        {"mail to Jane.Doe+logs@Example.co.uk, <ops@corp.example>", "mail to email-0001, <email-0002>"},
        {"password=hunter2 passwd: 'two words' secret=\"s3 cr3t\"",
         "password=secret-0001 passwd: secret-0002 secret=secret-0003"},
        {"{\"api_key\": \"abc123\", \"PASSWORD\":x1, \"n\": 1}",
         "{\"api_key\": secret-0004, \"PASSWORD\":secret-0005, \"n\": 1}"},
        {"Authorization: Bearer eyJhbGciOi.eyJzdWIi.SflKxw", "Authorization: secret-0006"},
        {"header cookie: session=abcdef; theme=dark", "header cookie: secret-0007"},
        {"sent bearer AbC.dEf_123", "sent bearer secret-0008"},
        {"key AKIAIOSFODNN7EXAMPLE secret wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "key secret-0009 secret secret-0010"},
        {"fetch https://bob:pa55@mirror.example/x", "fetch https://bob:secret-0011@mirror.example/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redacted(*r, c.line), c.expected) << c.line;
    // The same value is the same placeholder wherever it comes again.
    EXPECT_EQ(redacted(*r, "again 192.168.10.7 and jane.doe+logs@example.co.uk"),
              "again ipv4-0001 and email-0003");
    EXPECT_EQ(redacted(*r, "again Jane.Doe+logs@Example.co.uk hunter2 password: hunter2"),
              "again email-0001 hunter2 password: secret-0001");
}

TEST(Redaction, LookAlikesSurvive) {
    auto r = redactor();
    for (const std::string& line : {
             std::string("2026-12-08T19:11:04.123Z L1 scrivletv2[4242]: version 2.0.0 (build 1.2.3)"),
             std::string(
                 "boot 7c3a1e52-8d4f-4b1a-9e3c-0f2d5a6b7c8d uuid 123e4567-e89b-12d3-a456-426614174000"),
             std::string("Started user@1000.service and getty@tty1.service at 12:34:56"),
             std::string("std::string std::vector<int>::size() Foo::bar"),
             std::string("commit 4b825dc642cb6eb9a060e54bf8d69288fbee4904 size 1.5.10.300 999.1.1.1"),
             std::string("passes the \"password\" check; tokens counted: 5"),
         })
        EXPECT_EQ(redacted(*r, line), line);
    EXPECT_TRUE(r->mappings().empty());
}

// Where two shapes begin at the same place, the first in order takes it, whatever was met before:
// an address seen alone, then as the start of an e-mail address, is the e-mail address there.
TEST(Redaction, AnAddressThatBeginsAnEmailAddressIsTheEmailAddress) {
    auto r = redactor();
    EXPECT_EQ(redacted(*r, "from 10.1.2.3 then 10.1.2.3@example.com and 10.1.2.3"),
              "from ipv4-0001 then email-0001 and ipv4-0001");
}

TEST(Redaction, NamesOfTheHostAndItsPeopleAndConfiguredWords) {
    Rules rules;
    rules.hostNames = {"atlas", "atlas.lab.example", "lab.example"};
    rules.userNames = {"alice"};
    rules.homes = {"/srv/people/al"};
    rules.words = {"ProjectX"};
    rules.keep = {"10.0.0.1"};
    rules.patterns = {{"ticket", "TCK-[0-9]+"}, {"serial", "serial=(?P<v>[A-Z0-9]+)"}};
    auto r = redactor(rules);
    EXPECT_EQ(
        redacted(*r, "ATLAS.lab.example atlas kernel: alice logged in from /home/alice/x, /srv/people/al"),
        "host-0001 host-0002 kernel: user-0001 logged in from /home/user-0001/x, home-0001");
    EXPECT_EQ(redacted(*r, "db1.lab.example malice alice2 projectx TCK-42 serial=AB12 10.0.0.1 10.0.0.2"),
              "db1.host-0003 malice alice2 word-0001 ticket-0001 serial=serial-0001 10.0.0.1 ipv4-0001");
    std::map<std::string, size_t> counts = r->counts();
    EXPECT_EQ(counts["host"], 3u);
    EXPECT_EQ(counts["ipv4"], 1u);
    std::string problem;
    EXPECT_FALSE(patternUsable("TCK-(", problem));
    EXPECT_NE(problem.find("missing )"), std::string::npos) << problem;
    EXPECT_FALSE(kindUsable("Has Space"));
}

TEST(Redaction, APrivateKeyBlockIsOnePlaceholderAndCountsRestart) {
    auto r = redactor();
    std::string log = "a: key -----BEGIN RSA PRIVATE KEY-----\n"
                      "    MIIEpAIBAAKCAQEA\n"
                      "    -----END RSA PRIVATE KEY----- done\n"
                      "b: inline -----BEGIN PRIVATE KEY----- MIIE -----END PRIVATE KEY-----\n"
                      "c: cut -----BEGIN OPENSSH PRIVATE KEY-----\n b3BlbnNzaA";
    EXPECT_EQ(r->redacted(log), "a: key secret-0001 done\nb: inline secret-0002\nc: cut secret-0003\n");
    ASSERT_EQ(r->mappings().size(), 3u);
    EXPECT_EQ(r->mappings()[0].value,
              "-----BEGIN RSA PRIVATE KEY-----\nMIIEpAIBAAKCAQEA\n-----END RSA PRIVATE KEY-----");
    EXPECT_EQ(r->counts()["secret"], 3u);
    r->resetCounts();
    EXPECT_EQ(redacted(*r, "again -----BEGIN PRIVATE KEY----- MIIE -----END PRIVATE KEY-----"),
              "again secret-0002");
    EXPECT_EQ(r->counts()["secret"], 1u);
    EXPECT_EQ(summaryLine(r->counts())
                  .rfind("-- redacted: 0 ipv4, 0 ipv6, 0 mac, 0 email, 0 host, 0 user, 0 home, 1 secret", 0),
              0u);
}

// Chunks end after a whole line, never inside a private-key block (unless it has grown past any key).
TEST(Redaction, ChunksEndAfterWholeLinesOutsideKeyBlocks) {
    EXPECT_EQ(Redactor::chunkEnd("no line ends"), 0u);
    EXPECT_EQ(Redactor::chunkEnd("one\ntwo"), 4u);
    std::string open = "one\nkey -----BEGIN PRIVATE KEY-----\nMIIE\n";
    EXPECT_EQ(Redactor::chunkEnd(open), 4u);
    EXPECT_EQ(Redactor::chunkEnd(open.substr(4)), 0u);
    EXPECT_EQ(Redactor::chunkEnd(open + "-----END PRIVATE KEY-----\nlast\n"), open.size() + 31);
    std::string endless = open.substr(4) + std::string(Redactor::largestKeyBlock, 'A') + "\n";
    EXPECT_EQ(Redactor::chunkEnd(endless), endless.size());
}

// Threads redacting chunks of one log at once give each value one placeholder.
TEST(Redaction, ChunksRedactedAtOnceShareThePlaceholders) {
    // With the host's names, so that their finder is shared by the threads too.
    Rules rules;
    rules.hostNames = {"vm", "vm.lab.example"};
    auto r = redactor(rules);
    std::string chunk;
    for (int i = 0; i < 2000; i++)
        chunk += "from 10.0." + std::to_string(i % 50) + "." + std::to_string(i % 7) + " user a" +
                 std::to_string(i % 13) + "@example.org\n";
    std::vector<std::string> chunks(8, chunk);
    std::vector<std::thread> threads;
    for (std::string& text : chunks)
        threads.emplace_back([&r, &text] { r->redactChunk(text); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& text : chunks)
        EXPECT_EQ(text, chunks[0]);
    EXPECT_EQ(r->counts()["ipv4"], 350u);
    EXPECT_EQ(r->counts()["email"], 13u);
    EXPECT_EQ(r->mappings().size(), 363u);
}

// A shape found by hand, not by its pattern, must find exactly the pattern's matches: random texts
// of `alphabet` up to a length, from every place in each.
void expectFinderFindsWhatThePatternFinds(const Shapes::Finder& finder, const RE2& pattern,
                                          const std::string& alphabet, size_t longest, unsigned seed) {
    std::mt19937 random(seed);
    for (int round = 0; round < 20000; round++) {
        std::string text(random() % longest, ' ');
        for (char& c : text)
            c = alphabet[random() % alphabet.size()];
        for (size_t from = 0; from <= text.size(); from++) {
            re2::StringPiece match;
            bool found = pattern.Match(text, from, text.size(), RE2::UNANCHORED, &match, 1);
            size_t length = 0;
            size_t start = finder(text, from, length);
            ASSERT_EQ(start, found ? static_cast<size_t>(match.data() - text.data()) : std::string::npos)
                << "'" << text << "' from " << from;
            ASSERT_EQ(length, found ? match.size() : 0) << "'" << text << "' from " << from;
        }
    }
}

TEST(Redaction, TheDottedQuadFinderFindsWhatItsPatternFinds) {
    const Shapes::Shape* quad = nullptr;
    std::vector<Shapes::Shape> shapes = Shapes::builtInShapes();
    for (const Shapes::Shape& shape : shapes)
        if (std::string_view(shape.kind) == "ipv4") quad = &shape;
    ASSERT_NE(quad, nullptr);
    RE2 pattern(quad->regex, Shapes::patternOptions());
    expectFinderFindsWhatThePatternFinds(quad->finder, pattern, "0123456789....a :", 24, 7);
}

// The words, of several kinds and cases, found in one pass where their patterns (the longest word
// first) find them; a word whose other cases only a pattern knows is left to the pattern.
TEST(Redaction, TheWordFinderFindsWhatTheWordsPatternsFind) {
    std::vector<Shapes::Word> words = {
        {"vmhost.lab", true}, {"/home/al", false}, {"alice", false}, {"vm", true}, {"X", true}};
    // With a word of one byte, places are tried by their first byte alone; without, by two.
    for (size_t count : {words.size(), words.size() - 1}) {
        std::vector<Shapes::Word> some(words.begin(), words.begin() + count);
        std::string alternatives;
        for (const Shapes::Word& word : some)
            alternatives += std::string(alternatives.empty() ? "" : "|") +
                            (word.ignoreCase ? "(?i:" : "(?:") + RE2::QuoteMeta(word.text) + ")";
        RE2 pattern(alternatives, Shapes::patternOptions());
        Shapes::Finder finder = Shapes::wordFinder(some);
        ASSERT_TRUE(finder);
        expectFinderFindsWhatThePatternFinds(finder, pattern, "vVmMhHoOsStT.lLaAbBiIcCeE/x\n ", 40, 5);
    }
    EXPECT_FALSE(Shapes::wordFinder({{"caf\xe9", true}}));
}

// Texts made of the pieces of every shape and of their look-alikes, joined at random: values
// whole, cut short, run into each other and across lines.
std::string pieceText(std::mt19937& random, size_t mostPieces) {
    static const std::vector<std::string> pieces = {"password",
                                                    "PassWd",
                                                    "api_key",
                                                    "access-key-id",
                                                    "Client_Secret",
                                                    "aws_session_token",
                                                    "token",
                                                    "=",
                                                    ":",
                                                    " ",
                                                    "\t",
                                                    "'",
                                                    "\"",
                                                    "x",
                                                    "0",
                                                    "9",
                                                    "a1",
                                                    "fF",
                                                    "::",
                                                    "-",
                                                    ".",
                                                    "@",
                                                    "]",
                                                    "\n",
                                                    "https://",
                                                    "user:pw@",
                                                    "bearer ",
                                                    "BEARER\t",
                                                    "Authorization",
                                                    "set-cookie",
                                                    "AKIA",
                                                    "ASIA",
                                                    "ABCDEFGHIJKLMNOP",
                                                    "0123456789",
                                                    "abcdefghij",
                                                    "/+",
                                                    "mail@ex.org",
                                                    "00:1a:2b:3c:4d:5e",
                                                    "00-1a-2b-3c-4d-5e",
                                                    "001a.2b3c.4d5e",
                                                    "fe80::1",
                                                    "1:2:3:4:5:6:7:8",
                                                    "1:2:3:4:5:6:1.2.3.4",
                                                    "10.0.0.1",
                                                    "ffff:",
                                                    "2001:0db8:85a3::8a2e:0370:7334",
                                                    "2001:0db8:85a3:0000:0000:8a2e:0370:7334",
                                                    "Zm9vYmFyYmF6cXV4Zm9vYmFyYmF6cXV4Zm9vYmF1",
                                                    "2026-12-08T10:00:01.234Z",
                                                    "vm",
                                                    "VM",
                                                    "vmhost",
                                                    "alice",
                                                    "/home/al"};
    std::string text;
    for (size_t n = random() % mostPieces + 1; n > 0; n--)
        text += pieces[random() % pieces.size()];
    return text;
}

// The sieve may let the automaton skip a line only when no match of the shapes it knows is there:
// every match (from every place) holds a place the sieve finds from there.
TEST(Redaction, EveryMatchOfTheShapesTheSieveKnowsHoldsAPlaceItFinds) {
    std::vector<std::unique_ptr<RE2>> patterns;
    for (const Shapes::Shape& shape : Shapes::builtInShapes())
        if (shape.sieved)
            patterns.push_back(std::make_unique<RE2>(shape.lead.empty() ? shape.regex : shape.lead,
                                                     Shapes::patternOptions()));
    ASSERT_EQ(patterns.size(), 10u);
    std::mt19937 random(11);
    for (int round = 0; round < 4000; round++) {
        std::string text = pieceText(random, 12);
        for (size_t from = 0; from < text.size(); from++)
            for (const std::unique_ptr<RE2>& pattern : patterns) {
                re2::StringPiece match;
                if (!pattern->Match(text, from, text.size(), RE2::ANCHOR_START, &match, 1)) continue;
                ASSERT_LT(Shapes::nextSuspect(text, from), from + match.size())
                    << "'" << text << "' from " << from << ": " << pattern->pattern();
            }
    }
}

// The quick searches (the sieve, the word finder) change nothing: a redactor that cannot use them
// (a word beyond ASCII, matched in either case, needs the automaton) redacts every text the same.
TEST(Redaction, TheQuickSearchesRedactAsTheAutomatonAlone) {
    Rules rules;
    rules.hostNames = {"vm", "vmhost"};
    rules.userNames = {"alice"};
    rules.homes = {"/home/al"};
    Rules automatonOnly = rules;
    automatonOnly.words = {"\xff\xfe"};
    auto quick = redactor(rules), slow = redactor(automatonOnly);
    std::mt19937 random(3);
    for (int round = 0; round < 3000; round++) {
        std::string text = pieceText(random, 40);
        ASSERT_EQ(quick->redacted(text), slow->redacted(text)) << "'" << text << "'";
    }
    ASSERT_EQ(quick->mappings().size(), slow->mappings().size());
    EXPECT_GT(quick->mappings().size(), 100u);
}

} // namespace
