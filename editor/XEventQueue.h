#pragma once

// JUCE 7 reads its X connection when the connection's socket becomes readable. Xlib also
// moves events from the socket into a queue of its own whenever JUCE waits for a reply or
// looks for one kind of event (as it does every frame until a shared-memory paint has
// completed): events queued that way wait, unseen, until something else arrives on the
// socket. An exposure among them leaves its area stale on screen (under a closed menu, or a
// menu that opened undrawn) until the mouse next moves. Called every frame, this hands any
// event that Xlib holds to JUCE's own handler.
void dispatchQueuedXEvents();
