// The two browser-wide flags. The results browser, its page list and its
// document frames set and clear them; the user-interface facade reads
// BrowserBusy in its "engine busy" test. Defined here, in a header alone, so
// the shell library reads them without linking the browser's.
// GUI thread only.
#pragma once

// A search run of the browser, or a hit search in one of its document
// frames, is in progress: a second search and page changes are kept out.
inline bool BrowserBusy = false;
// The user asked the browser's running search or page fill to stop (the
// browser's own flag; the engine's is StopRequested).
inline bool BrowserStop = false;
