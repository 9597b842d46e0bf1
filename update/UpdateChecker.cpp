#include "update/UpdateChecker.h"
#include "ProductInfo.h"
#include "processor/UntrustedText.h"
#include <cstdlib>

namespace
{
constexpr const char* productKey = "tape";
constexpr const char* editionKey = "free";

// The first three dotted numbers, each read like atoi (but saturating instead of overflowing).
std::array<long, 3> versionNumbers (const juce::String& text)
{
    std::array<long, 3> numbers {};
    const auto tokens = juce::StringArray::fromTokens (text, ".", "");
    for (size_t i = 0; i < numbers.size() && (int)i < tokens.size(); ++i)
        numbers[i] = std::strtol (tokens[(int)i].toRawUTF8(), nullptr, 10);
    return numbers;
}

// JUCE's JSON parser reads a number's integer digits into 64 bits and its exponent into
// an int without checking for overflow; a document with such a number is not one of ours.
bool hasNumberJuceMisreads (const juce::String& json)
{
    auto p = json.getCharPointer();
    auto inString = false;
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (inString)
        {
            if (c == '\\' && ! p.isEmpty())
                ++p;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        if (! juce::CharacterFunctions::isDigit (c))
            continue;

        auto integerDigits = 1, exponentDigits = 0;
        for (; p.isDigit(); ++p)
            ++integerDigits;
        if (*p == '.')
        {
            ++p;
            while (p.isDigit())
                ++p;
        }
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '+' || *p == '-')
                ++p;
            for (; p.isDigit(); ++p)
                ++exponentDigits;
        }
        if (integerDigits > 18 || exponentDigits > 8)
            return true;
    }
    return false;
}

// The schema as a number, also when it is written as text (0 when the text is no number).
// Read as a double: JUCE's conversions to int overflow on huge numbers and exponents.
double schemaNumber (const juce::var& schema)
{
    if (schema.isString())
        return velmik::numberFromText (schema.toString()).value_or (0.0);
    return schema.isInt() || schema.isInt64() || schema.isDouble() || schema.isBool() ? (double)schema : 0.0;
}

juce::String defaultTestNotes()
{
    return juce::String::fromUTF8 ("・これは表示の確認用です（通信していません）\n"
                                   "・VELMIK_UPDATE_TEST を外せば出なくなります");
}
} // namespace

bool isNewerVersion (const juce::String& candidate, const juce::String& running)
{
    const auto a = versionNumbers (candidate), b = versionNumbers (running);
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return a[i] > b[i];
    return false;
}

bool isWebAddress (const juce::String& address)
{
    const auto lower = address.toLowerCase();
    if (! (lower.startsWith ("http://") || lower.startsWith ("https://")))
        return false;
    // No white space or control characters: the address goes to the system's browser launcher.
    for (auto c : address)
        if (c <= ' ' || c == 0x7f)
            return false;
    return juce::URL (address).getDomain().isNotEmpty();
}

UpdateResult parseUpdateDocument (const juce::String& text, const juce::String& productKeyIn,
                                  const juce::String& runningVersion)
{
    UpdateResult parsed;
    if (hasNumberJuceMisreads (text))
        return parsed;
    const auto root = juce::JSON::parse (text);
    if (! root.isObject())
        return parsed;

    const auto schema = root.hasProperty ("schema") ? schemaNumber (root["schema"]) : 2.0;
    if (! (schema < 3.0))
        return parsed;

    const auto product = root[juce::Identifier (productKeyIn)];
    if (! product.isObject())
        return parsed;

    const auto edition = product[editionKey];
    if (! edition.isObject())
        return parsed;

    const auto version = edition["version"].toString();
    if (version.isEmpty() || ! isNewerVersion (version, runningVersion))
        return parsed;

    parsed.available = true;
    parsed.latestVersion = version;
    // The address comes from the network: anything but a web address is dropped.
    const auto url = edition["url"].toString();
    parsed.url = isWebAddress (url) ? url : juce::String();
    parsed.notes = edition["notes"].toString();
    return parsed;
}

//==============================================================================
UpdateChecker::UpdateChecker (juce::String documentAddress)
    : juce::Thread ("VelmikUpdateCheck")
    , address (std::move (documentAddress))
{
}

UpdateChecker::~UpdateChecker()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock scoped (streamLock);
        if (currentStream != nullptr)
            currentStream->cancel();
    }
    stopThread (stopTimeoutMs);
    const juce::ScopedLock scoped (streamLock);
    currentStream.reset();
}

void UpdateChecker::start()
{
    if (started.exchange (true))
        return;

    const auto testVersion = juce::SystemStats::getEnvironmentVariable ("VELMIK_UPDATE_TEST", {});
    if (testVersion.isNotEmpty())
    {
        const auto notesSet = std::getenv ("VELMIK_UPDATE_TEST_NOTES") != nullptr;
        const juce::ScopedLock scoped (resultLock);
        result.available = isNewerVersion (testVersion, velmik::product::version);
        result.latestVersion = testVersion;
        result.url = velmik::web::shopPage;
        result.notes =
            notesSet ? juce::SystemStats::getEnvironmentVariable ("VELMIK_UPDATE_TEST_NOTES", {}) : defaultTestNotes();
        return;
    }

    startThread (juce::Thread::Priority::background);
}

UpdateResult UpdateChecker::getResult() const
{
    const juce::ScopedLock scoped (resultLock);
    return result;
}

void UpdateChecker::run()
{
    auto stream = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    stream->withNumRedirectsToFollow (maxRedirects);

    juce::WebInputStream* webStream = nullptr;
    {
        const juce::ScopedLock scoped (streamLock);
        if (threadShouldExit())
            return;
        currentStream = std::move (stream);
        webStream = currentStream.get();
    }

    const auto connected = webStream->connect (nullptr);
    juce::MemoryBlock body;
    if (connected)
    {
        char chunk[4096];
        while (! threadShouldExit() && ! webStream->isExhausted() && (int)body.getSize() < maxDocumentBytes)
        {
            const auto got = webStream->read (chunk, (int)sizeof (chunk));
            if (got <= 0)
                break;
            body.append (chunk, (size_t)got);
        }
    }

    {
        const juce::ScopedLock scoped (streamLock);
        currentStream.reset();
    }

    if (! connected || threadShouldExit())
        return;

    // Bytes from the network: only valid text is read at all.
    const auto text = velmik::textFromBytes (body.getData(), body.getSize());
    if (! text.has_value() || text->isEmpty())
        return;

    const auto parsed = parseUpdateDocument (*text, productKey, velmik::product::version);
    if (parsed.available)
    {
        const juce::ScopedLock scoped (resultLock);
        result = parsed;
    }
}
