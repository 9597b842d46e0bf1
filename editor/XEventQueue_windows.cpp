#include "editor/XEventQueue.h"

// Windows hands a window every message from its own queue; nothing waits elsewhere unseen.
void dispatchQueuedXEvents() {}
