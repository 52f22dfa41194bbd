#pragma once
// Loads the browser page. The page and the web engine live in a library of
// their own (trevant_webview): loading the engine costs a large share of a
// start-up's time and memory, so the program loads it only when the
// browser page is first needed. A program linked with the library (the
// tests) finds the page already there.

#include <QString>

namespace trevant {

struct TSessionState;
class TBrowserPage;
class TWindowActions;

// The page, or null with the reason when the library cannot be loaded.
TBrowserPage *LoadBrowserPage(TSessionState &state, TWindowActions &window, QString *error);

} // namespace trevant
