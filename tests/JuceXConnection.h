#pragma once

// JUCE's own connection to the X display, as the editor's code in this process uses it.
namespace juceconnection
{
// Waits until the X server has handled every request of JUCE's connection and reads all that
// has arrived on it into Xlib's queue, as Xlib does whenever JUCE waits for a reply. Returns
// how many events that queue holds.
int readEverythingIntoXlibsQueue();
} // namespace juceconnection
