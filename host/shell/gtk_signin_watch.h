#pragma once
// What the window shows of one sign-in (the notice of a download) goes when the page's sign-in
// ends: at a sign-out, at a switch of community (a new session token) and at the next sign-in.
// The page calls nothing of the host for it: the host watches the sign-in the page stores, from a
// script world of its own that the page's scripts cannot see or reach.

#include <webkit2/webkit2.h>

namespace tavelo {

using SigninChanged = void (*)(WebKitWebView* view, void* data);

// Calls `changed` each time the stored sign-in of the view's top page differs from the one it
// had (a page load starts again from the one stored then).
void watch_signin(WebKitWebView* view, SigninChanged changed, void* data);

}  // namespace tavelo
