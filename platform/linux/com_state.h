// Internal to the layer: whether COM is usable on the calling thread.
#pragma once

// True when the calling thread has initialised COM or a multithreaded
// apartment exists in the process (which every thread may then use).
bool OrvaComIsInitialized();
