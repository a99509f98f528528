#pragma once

class QMRZNHelper;

// Plugs the provider sign-ins into the application: the two Evernote sessions and the Tumblr
// client with this build's keys, Tumblr's call-back among the URL handlers, and the browser's
// call-backs (WordPress.com, Imgur) forwarded to the open Publishing pane's sign-in flows.
void wirePublishingSignIn(QMRZNHelper &helper);
