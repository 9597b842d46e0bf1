#pragma once

#include "update/WebAddresses.h"
#include <juce_core/juce_core.h>
#include <string_view>

// The outcome of an update check.
struct UpdateResult
{
    bool available = false;     // a version newer than the running one was found
    juce::String latestVersion; // as the document gives it
    juce::String url;           // what the Update button opens; only ever an http(s) web address
    juce::String notes;         // release notes, may hold line feeds
};

// Whether candidate is a later dotted version than running (the first three numbers count).
bool isNewerVersion (const juce::String& candidate, const juce::String& running);

// Reads the update document (JSON, UTF-8); a result is available only for a newer version of this product.
UpdateResult parseUpdateDocument (std::string_view document, const juce::String& productKey,
                                  const juce::String& runningVersion);

// True for an absolute http:// or https:// address with a host, the only kind the
// dialog hands to the system's browser.
bool isWebAddress (const juce::String& address);

// Fetches the update document once, on a thread of its own, and publishes the
// outcome for the editor's timer to pick up. The environment variable
// VELMIK_UPDATE_TEST (with VELMIK_UPDATE_TEST_NOTES) fills the result without
// any network access, to try the dialog's display.
class UpdateChecker : private juce::Thread
{
public:
    explicit UpdateChecker (juce::String documentAddress = velmik::web::updateDocument);
    ~UpdateChecker() override;

    // Runs once per checker: the display test, or the background fetch.
    void start();
    UpdateResult getResult() const;
    // Whether the check has ended: its result stays as it is from then on.
    bool hasFinished() const;

    static constexpr int connectionTimeoutMs = 4000;
    static constexpr int maxRedirects = 2;
    static constexpr int maxDocumentBytes = 65536;
    static constexpr int stopTimeoutMs = 5000;

private:
    void run() override;

    const juce::String address;
    juce::CriticalSection resultLock;
    UpdateResult result;
    std::atomic<bool> started { false };
    std::unique_ptr<juce::WebInputStream> currentStream;
    juce::CriticalSection streamLock;
};
