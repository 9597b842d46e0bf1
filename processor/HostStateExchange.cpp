#include "processor/HostStateExchange.h"
#include <thread>

namespace velmik
{
HostStateExchange::Change::Change (HostStateExchange& owner)
    : exchange (owner)
{
    // A save reads the count, then whether a change is under way: this order lets it see one
    // that began before it, and the count tells it of one that began after.
    ++exchange.changing;
    ++exchange.changes;
}

HostStateExchange::Change::~Change()
{
    ++exchange.changes;
    --exchange.changing;
}

bool HostStateExchange::tryAcquireOnHostThread()
{
    // Tried rather than timed: the thread sanitizer cannot follow a timed lock.
    const auto deadline = std::chrono::steady_clock::now() + hostWait;
    while (! owner.try_lock())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return true;
}

void HostStateExchange::publish (juce::ValueTree document)
{
    const std::scoped_lock lock (mutex);
    published = std::move (document);
}

void HostStateExchange::handOver (HandedOver restore)
{
    const std::scoped_lock lock (mutex);
    handedOver = std::move (restore);
}

std::optional<HostStateExchange::HandedOver> HostStateExchange::takeHandedOver()
{
    const std::scoped_lock lock (mutex);
    return std::exchange (handedOver, std::nullopt);
}

bool HostStateExchange::hasHandedOver()
{
    const std::scoped_lock lock (mutex);
    return handedOver.has_value();
}

HostStateExchange::HandedOver HostStateExchange::current()
{
    const std::scoped_lock lock (mutex);
    return handedOver.has_value() ? *handedOver : HandedOver { published, true, true };
}

juce::ValueTree HostStateExchange::documentAsPublished()
{
    return current().document.createCopy();
}

juce::ValueTree HostStateExchange::documentToSave (const std::function<void (juce::ValueTree&)>& fillLive)
{
    const auto deadline = std::chrono::steady_clock::now() + hostWait;
    for (;;)
    {
        const auto before = changes.load();
        if (changing.load() == 0)
        {
            const auto state = current();
            auto saved = state.document.createCopy();
            if (state.valuesSet)
                fillLive (saved);
            // A read that writes: the values read above cannot be read after it.
            if (changes.fetch_add (0) == before)
                return saved;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return documentAsPublished();
        std::this_thread::yield();
    }
}
} // namespace velmik
