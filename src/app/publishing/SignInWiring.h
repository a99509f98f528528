#pragma once

class QMRZNHelper;

// Plugs the provider sign-ins into the application: the two Evernote sessions and the Tumblr
// client with this build's keys and Tumblr's call-back among the URL handlers. The browser's
// other call-backs (WordPress.com, Imgur) go to the Publishing pane, which routes them itself.
void wirePublishingSignIn(QMRZNHelper &helper);
