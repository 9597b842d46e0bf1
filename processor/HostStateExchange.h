#pragma once

#include <atomic>
#include <juce_data_structures/juce_data_structures.h>
#include <mutex>
#include <optional>

namespace velmik
{
// The plug-in's state as a host's threads see it. The parameter tree, the A/B slots and
// the undo history belong to the message thread, which publishes a copy of the whole state
// document whenever it has changed them. A save on any thread is that copy with the
// parameters' own (atomic) values; a restore on a host's thread sets the values at once and
// hands the document over for the message thread to finish. Nothing here waits for the
// message thread without a deadline: a host may hold it in a lock of its own while another
// of its threads saves or restores.
class HostStateExchange
{
public:
    // Brackets a change of more than one part of the state (several parameters, a slot, the
    // selection, the program): a save meanwhile waits for its end.
    class Change
    {
    public:
        explicit Change (HostStateExchange& owner);
        ~Change();
        Change (const Change&) = delete;
        Change& operator= (const Change&) = delete;

    private:
        HostStateExchange& exchange;
    };

    // Who changes the parameters together with the rest of the state: the message thread,
    // or one host thread restoring. A restore never waits for the message thread, so the
    // message thread can always wait for it; a host's thread waits only so long.
    void acquireOnMessageThread() { owner.lock(); }
    bool tryAcquireOnHostThread();
    void release() { owner.unlock(); }

    // The message thread's document of the state as it is now.
    void publish (juce::ValueTree document);

    struct HandedOver
    {
        juce::ValueTree document; // as a save right after the restore gives it
        bool replacesParameters;  // else the document kept the parameters as they were
        bool valuesSet;           // by the host's thread already; else the message thread sets them
    };
    // A restore for the message thread to finish; a later one replaces it.
    void handOver (HandedOver restore);
    std::optional<HandedOver> takeHandedOver();
    bool hasHandedOver();

    // The document to save, one moment of the state: the restore handed over, else the one
    // published, with `fillLive` giving it the parameters' values unless the message thread
    // is still to set them. When a change does not end in time (its thread waits for the host
    // that is saving), the document as it stood before the change.
    juce::ValueTree documentToSave (const std::function<void (juce::ValueTree&)>& fillLive);
    // The same without waiting: for the thread that is making a change.
    juce::ValueTree documentAsPublished();

private:
    HandedOver current();

    static constexpr std::chrono::milliseconds hostWait { 250 };

    std::mutex mutex; // guards the two documents, each of which no one changes once here
    juce::ValueTree published;
    std::optional<HandedOver> handedOver;
    std::mutex owner;
    std::atomic<int> changing { 0 };
    std::atomic<std::uint64_t> changes { 0 };
};
} // namespace velmik
