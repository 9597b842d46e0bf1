/*
 * Tests the update check from the inside out: comparing versions, parsing the JSON document, then
 * running whole UpdateChecker objects against a local HTTP server. A checker is given an address,
 * started once, and asked for its result while its request runs in the background, so the network
 * tests poll with a time limit. An unavailable result is also what a checker holds before it is
 * done; the tests that expect one therefore wait for hasFinished or look at the server's request
 * count. Environment variables can replace the request with a made-up version.
 */
#include "LoopbackHttpServer.h"
#include "TestFiles.h"
#include "update/UpdateChecker.h"
#include <gtest/gtest.h>

namespace
{
using testfiles::ScopedVariable;

std::string document (const std::string& version, const std::string& url = "https://example.com/get",
                      const std::string& notes = "Better tape.")
{
    return R"({"schema": 2, "tape": {"free": {"version": ")" + version + R"(", "url": ")" + url + R"(", "notes": ")"
           + notes + R"("}}})";
}

// Polls the checker as the editor's timer would, until it has a result or `ms` pass.
UpdateResult waitForResult (UpdateChecker& checker, int ms)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    // Only an available result ends the wait early; any other outcome takes the full time and
    // comes back as unavailable. Tests that expect no update poll hasFinished instead.
    while (! checker.getResult().available && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (20);
    return checker.getResult();
}
} // namespace

TEST (UpdateChecker, VersionComparison)
{
    struct Case
    {
        const char* candidate;
        bool newer;
    };
    const Case cases[] = {
        { "1.0.2", true },
        { "1.0.1", false },
        { "1.0.0", false },
        { "1.1", true },
        { "2", true },
        { "1.0.1.5", false },
        { "r2.0.0", false },
        { " 1.0.2", true },
        { "1.0.2-beta", true },
        { "", false },
        { "99999999999999999999.0", true },
        { "-1.5", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isNewerVersion (c.candidate, "1.0.1"), c.newer) << c.candidate;
    // Parts compare as numbers: as text, "10" would sort before "9".
    EXPECT_TRUE (isNewerVersion ("1.0.10", "1.0.9"));
    EXPECT_FALSE (isNewerVersion ("1.0.9", "1.0.10"));
}

TEST (UpdateChecker, DocumentParsing)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool available;
        const char* url;
    };
    // A schema that is absent or below 3 is accepted, also as text (" 2.5 " passes), and a higher
    // one is refused. Malformed JSON or bad UTF-8 anywhere refuses the whole document, even when
    // the version in it is newer. A URL that is not http or https with a host is treated more
    // mildly: the update is still announced, with an empty url.
    const Case cases[] = {
        { "schema 2", document ("1.0.2"), true, "https://example.com/get" },
        { "no schema", R"({"tape": {"free": {"version": "1.0.2"}}})", true, "" },
        { "schema 3", R"({"schema": 3, "tape": {"free": {"version": "1.0.2"}}})", false, "" },
        { "schema as text", R"({"schema": "2", "tape": {"free": {"version": "1.0.2"}}})", true, "" },
        { "schema too large for int", R"({"schema": 1e300, "tape": {"free": {"version": "1.0.2"}}})", false, "" },
        { "integer beyond 64 bits", R"({"n": 99999999999999999999, "tape": {"free": {"version": "1.0.2"}}})", true,
          "" },
        { "long digits in text", R"({"tape": {"free": {"version": "1.0.2", "notes": "99999999999999999999"}}})", true,
          "" },
        { "number beyond double", R"({"n": 1e99999999999, "tape": {"free": {"version": "1.0.2"}}})", false, "" },
        { "minus, space, quote", R"({"schema":- "000737486744073709})", false, "" },
        { "trailing comma", R"({"tape": {"free": {"version": "1.0.2"}},})", false, "" },
        { "invalid utf-8 in a string", "{\"tape\": {\"free\": {\"version\": \"1.0.2\", \"notes\": \"\xc0\xaf\"}}}",
          false, "" },
        { "lone surrogate escape", R"({"tape": {"free": {"version": "1.0.2", "notes": "\ud800"}}})", false, "" },
        { "utf-8 byte-order mark", "\xef\xbb\xbf" + document ("1.0.2"), true, "https://example.com/get" },
        { "long fraction", R"({"n": 0.99999999999999999999999, "tape": {"free": {"version": "1.0.2"}}})", true, "" },
        { "schema as huge text", R"({"schema": "1e99999999999", "tape": {"free": {"version": "1.0.2"}}})", false, "" },
        { "schema as text with a fraction", R"({"schema": " 2.5 ", "tape": {"free": {"version": "1.0.2"}}})", true,
          "" },
        { "same version", document ("1.0.1"), false, "" },
        { "older version", document ("1.0.0"), false, "" },
        { "version as a number", R"({"tape": {"free": {"version": 2}}})", true, "" },
        { "empty version", document (""), false, "" },
        { "tape not an object", R"({"tape": "1.0.2"})", false, "" },
        { "free not an object", R"({"tape": {"free": [1, 0, 2]}})", false, "" },
        { "another edition only", R"({"tape": {"pro": {"version": "9.0.0"}}})", false, "" },
        { "keys are case-sensitive", R"({"Tape": {"free": {"version": "1.0.2"}}})", false, "" },
        { "root not an object", R"(["tape"])", false, "" },
        { "not JSON", "<html>404</html>", false, "" },
        { "plain http kept", document ("1.0.2", "http://example.com/a"), true, "http://example.com/a" },
        { "file url dropped", document ("1.0.2", "file:///etc/passwd"), true, "" },
        { "javascript url dropped", document ("1.0.2", "javascript:alert(1)"), true, "" },
        { "custom scheme dropped", document ("1.0.2", "steam://run/1"), true, "" },
        { "relative path dropped", document ("1.0.2", "/download"), true, "" },
        { "no host dropped", document ("1.0.2", "https://"), true, "" },
        { "space inside dropped", document ("1.0.2", "https://example.com/a b"), true, "" },
    };
    for (const auto& c : cases)
    {
        const auto result = parseUpdateDocument (c.text, "tape", "1.0.1");
        EXPECT_EQ (result.available, c.available) << c.what;
        EXPECT_EQ (result.url, c.url) << c.what;
        // A refused document must leave no half-filled result behind, such as a version without
        // availability.
        if (! c.available)
        {
            EXPECT_TRUE (result.latestVersion.isEmpty() && result.url.isEmpty() && result.notes.isEmpty()) << c.what;
        }
    }

    const auto full =
        parseUpdateDocument (R"({"tape": {"free": {"version": "1.2.0", "notes": "a\nb ノート"}}})", "tape", "1.0.1");
    EXPECT_EQ (full.latestVersion, "1.2.0");
    EXPECT_EQ (full.notes, juce::String::fromUTF8 ("a\nb ノート"));

    // JSON on the web is UTF-8 (RFC 8259); a UTF-16 document is not read.
    const auto text = juce::String::fromUTF8 (document ("1.0.3").c_str());
    const auto units = text.toUTF16();
    // A little-endian byte-order mark followed by the UTF-16 units. sizeInBytes counts the
    // terminating null, hence the 2 bytes less. Version 1.0.3 is newer than 1.0.1, so the document
    // would be available if it were decoded.
    const std::string utf16 =
        std::string ("\xff\xfe") + std::string ((const char*)units.getAddress(), units.sizeInBytes() - 2);
    EXPECT_FALSE (parseUpdateDocument (utf16, "tape", "1.0.1").available);
}

TEST (UpdateChecker, DisplayTestNeedsNoNetwork)
{
    // The server offers a newer version, but it is here for its request count, which has to stay
    // at 0.
    LoopbackHttpServer server ([] (const juce::String&)
                               { return LoopbackHttpServer::response (200, document ("1.0.5")); });
    {
        ScopedVariable test ("VELMIK_UPDATE_TEST", "9.9.9"), notes ("VELMIK_UPDATE_TEST_NOTES", nullptr);
        UpdateChecker checker (server.address ("/latest.json"));
        checker.start();
        // The result is read without polling, as the display test has it ready when start returns.
        const auto result = checker.getResult();
        EXPECT_TRUE (result.available);
        EXPECT_EQ (result.latestVersion, "9.9.9");
        EXPECT_EQ (result.url, velmik::web::shopPage);
        EXPECT_EQ (result.notes, juce::String::fromUTF8 ("・これは表示の確認用です（通信していません）\n"
                                                         "・VELMIK_UPDATE_TEST を外せば出なくなります"));
    }
    {
        // The made-up version goes through the same comparison, and 1.0.0 is not newer.
        ScopedVariable test ("VELMIK_UPDATE_TEST", "1.0.0");
        UpdateChecker checker (server.address ("/latest.json"));
        checker.start();
        EXPECT_FALSE (checker.getResult().available);
    }
    {
        // Notes that are set but empty stay empty; the built-in text is for when none are given.
        ScopedVariable test ("VELMIK_UPDATE_TEST", "2.0.0"), notes ("VELMIK_UPDATE_TEST_NOTES", "");
        UpdateChecker checker (server.address ("/latest.json"));
        checker.start();
        EXPECT_TRUE (checker.getResult().available);
        EXPECT_EQ (checker.getResult().notes, "");
    }
    // Gives a stray request time to arrive, as the count could otherwise be read too early.
    juce::Thread::sleep (200);
    EXPECT_EQ (server.requests(), 0) << "the display test never goes to the network";
}

TEST (UpdateChecker, FetchesFromARealServer)
{
    // The handler refers to this string, so it is declared before the server and outlives it. Its
    // version is newer, which leaves the size as the reason to refuse it.
    const auto big = document ("1.0.2", "https://example.com/get", std::string (70000, 'x'));
    LoopbackHttpServer server (
        [&] (const juce::String& path) -> std::string
        {
            if (path == "/newer.json")
                return LoopbackHttpServer::response (200,
                                                     document ("1.0.2", "https://example.com/get", "Line 1\\nLine 2"));
            if (path == "/older.json")
                return LoopbackHttpServer::response (200, document ("1.0.0"));
            if (path == "/page.html")
                return LoopbackHttpServer::response (200, "<html><body>Welcome</body></html>");
            if (path == "/big.json")
                return LoopbackHttpServer::response (200, big);
            if (path.startsWith ("/hop/"))
            {
                // The number in the path is the count of redirects: /hop/2 leads to /hop/1 and
                // then to /newer.json. /hop/3 needs three, one more than the checker follows, and
                // so ends without a result.
                const auto left = path.getTrailingIntValue();
                const auto next = left <= 1 ? juce::String ("/newer.json") : "/hop/" + juce::String (left - 1);
                return LoopbackHttpServer::response (302, "", "Location: " + next.toStdString() + "\r\n");
            }
            return LoopbackHttpServer::response (404, "<html>Not Found</html>");
        });

    {
        UpdateChecker checker (server.address ("/newer.json"));
        EXPECT_FALSE (checker.getResult().available);
        checker.start();
        checker.start(); // a checker checks once
        const auto result = waitForResult (checker, 10000);
        EXPECT_TRUE (result.available);
        EXPECT_EQ (result.latestVersion, "1.0.2");
        EXPECT_EQ (result.url, "https://example.com/get");
        EXPECT_EQ (result.notes, "Line 1\nLine 2");
    }
    {
        UpdateChecker checker (server.address ("/hop/2"));
        checker.start();
        EXPECT_TRUE (waitForResult (checker, 10000).available) << "two redirects are followed";
    }

    for (const auto* path : { "/older.json", "/missing.json", "/page.html", "/big.json", "/hop/3" })
    {
        // The count runs on through the whole test, so a rise is what shows that this checker
        // really asked the server.
        const auto requestsBefore = server.requests();
        UpdateChecker checker (server.address (path));
        checker.start();
        const auto until = juce::Time::getMillisecondCounter() + 20000;
        while (! checker.hasFinished() && juce::Time::getMillisecondCounter() < until)
            juce::Thread::sleep (10);
        EXPECT_TRUE (checker.hasFinished()) << path;
        EXPECT_GT (server.requests(), requestsBefore) << path;
        EXPECT_FALSE (checker.getResult().available) << path;
    }
}

TEST (UpdateChecker, ClosingDuringAHangingRequestReturnsQuickly)
{
    // The handler gives an empty reply, so the checker is left waiting for its response.
    LoopbackHttpServer server ([] (const juce::String&) { return std::string(); });
    auto checker = std::make_unique<UpdateChecker> (server.address ("/latest.json"));
    checker->start();

    const auto until = juce::Time::getMillisecondCounter() + 5000;
    // Destroying the checker before its request has arrived would time an idle one and prove
    // nothing.
    while (server.requests() == 0 && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (10);
    ASSERT_EQ (server.requests(), 1);

    const auto before = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - before;
    std::cout << "destroying the checker during a hanging request took " << tookMs << " ms\n";
    // Staying below the limit shows that the destructor got the waiting request to end and did not
    // sit out the whole timeout.
    EXPECT_LT (tookMs, UpdateChecker::stopTimeoutMs);
}
