/*
 * Downloads a JSON document on a background thread and works out whether it offers a newer version
 * than the running one. start acts once; run fetches the bytes, hands them to parseUpdateDocument
 * and stores the outcome only when there is an update. Callers poll hasFinished, then copy the
 * outcome with getResult. resultLock guards that outcome, while streamLock guards the stream
 * pointer through which the destructor cancels a transfer in progress.
 */
#include "update/UpdateChecker.h"
#include "ProductInfo.h"
#include "platform/Environment.h"
#include "untrusted/NumberReader.h"
#include <nlohmann/json.hpp>

namespace
{
constexpr const char* productKey = "tape";
constexpr const char* editionKey = "free";

// The first three dotted numbers, each read like atoi (but saturating instead of overflowing).
std::array<long, 3> versionNumbers (const juce::String& text)
{
    // Missing parts stay 0, so "2.1" equals "2.1.0"; a part is read up to its first non-digit, so
    // "4beta" counts as 4.
    std::array<long, 3> numbers {};
    const auto tokens = juce::StringArray::fromTokens (text, ".", "");
    for (size_t i = 0; i < numbers.size() && (int)i < tokens.size(); ++i)
        numbers[i] = std::strtol (tokens[(int)i].toRawUTF8(), nullptr, 10);
    return numbers;
}

using Json = nlohmann::json;

// The member of an object with this key; null when there is none or the value is no object.
const Json& member (const Json& object, const std::string& key)
{
    // Static, because a reference to it is returned. It is null, hence no object, so calls can be
    // nested and a missing outer key ends up here again.
    static const Json absent;
    if (! object.is_object())
        return absent;
    const auto found = object.find (key);
    return found != object.end() ? *found : absent;
}

// A string, or a number as the document writes it; anything else reads as empty.
juce::String textOf (const Json& value)
{
    if (value.is_string())
    {
        const auto& text = value.get_ref<const std::string&>();
        return juce::String::fromUTF8 (text.data(), (int)text.size());
    }
    return value.is_number() ? juce::String (value.dump()) : juce::String();
}

// The schema as a number, also when it is written as text (0 when it is neither).
double schemaNumber (const Json& schema)
{
    if (schema.is_string())
        return velmik::numberFromText (textOf (schema)).value_or (0.0);
    if (schema.is_boolean())
        return schema.get<bool>() ? 1.0 : 0.0;
    return schema.is_number() ? schema.get<double>() : 0.0;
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
    // The first part that differs decides: 1.10.0 is newer than 1.9.3, as 10 > 9. Equal versions
    // are not newer.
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

UpdateResult parseUpdateDocument (std::string_view document, const juce::String& productKeyIn,
                                  const juce::String& runningVersion)
{
    UpdateResult parsed;
    // Strict RFC 8259 (UTF-8 checked, numbers that overflow refused); no exceptions.
    const auto root = Json::parse (document.begin(), document.end(), nullptr, false);
    // A failed parse gives a discarded value, which is no object either, so this covers malformed
    // and empty input.
    if (! root.is_object())
        return parsed;

    const auto schema = root.contains ("schema") ? schemaNumber (member (root, "schema")) : 2.0;
    // Written as a negation so that NaN, which the text "nan" can produce, is refused too. A
    // missing schema counts as 2 and passes.
    if (! (schema < 3.0))
        return parsed;

    const auto& edition = member (member (root, productKeyIn.toStdString()), editionKey);
    if (! edition.is_object())
        return parsed;

    const auto version = textOf (member (edition, "version"));
    if (version.isEmpty() || ! isNewerVersion (version, runningVersion))
        return parsed;

    parsed.available = true;
    parsed.latestVersion = version;
    // The address comes from the network: anything but a web address is dropped.
    const auto url = textOf (member (edition, "url"));
    // A dropped address still leaves the update available, with an empty url.
    parsed.url = isWebAddress (url) ? url : juce::String();
    parsed.notes = textOf (member (edition, "notes"));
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
    // The exit flag is set before the lock is taken: run either sees it under the same lock and
    // never connects, or has already published its stream, which is then cancelled to end a
    // blocking connect or read.
    signalThreadShouldExit();
    {
        const juce::ScopedLock scoped (streamLock);
        if (currentStream != nullptr)
            currentStream->cancel();
    }
    // Waits with the lock released, since run needs it to clear currentStream before it can end.
    stopThread (stopTimeoutMs);
    const juce::ScopedLock scoped (streamLock);
    currentStream.reset();
}

void UpdateChecker::start()
{
    if (started.exchange (true))
        return;

    const auto testVersion = velmik::environmentVariable ("VELMIK_UPDATE_TEST").value_or (juce::String());
    if (testVersion.isNotEmpty())
    {
        // Notes set but empty stay empty: the dialog then says that there are none.
        const auto notes = velmik::environmentVariable ("VELMIK_UPDATE_TEST_NOTES");
        const juce::ScopedLock scoped (resultLock);
        // No thread runs in this case, so hasFinished is true right after start. A test version
        // that is not newer gives no update.
        result.available = isNewerVersion (testVersion, velmik::product::version);
        result.latestVersion = testVersion;
        result.url = velmik::web::shopPage;
        result.notes = notes.value_or (defaultTestNotes());
        return;
    }

    startThread (juce::Thread::Priority::background);
}

bool UpdateChecker::hasFinished() const
{
    return started && ! isThreadRunning();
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

    // streamLock is not held here, so the destructor can get in to cancel. webStream stays valid
    // because the destructor resets currentStream only after stopThread.
    const auto connected = webStream->connect (nullptr);
    juce::MemoryBlock body;
    if (connected)
    {
        char chunk[4096];
        // A body cut off by the size limit or a failed read is still parsed; without its closing
        // brace it is refused as malformed.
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

    const auto parsed = parseUpdateDocument ({ static_cast<const char*> (body.getData()), body.getSize() }, productKey,
                                             velmik::product::version);
    // Otherwise result keeps its initial value, as after a failed download.
    if (parsed.available)
    {
        const juce::ScopedLock scoped (resultLock);
        result = parsed;
    }
}
