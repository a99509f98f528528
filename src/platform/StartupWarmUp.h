#pragma once

namespace velto::platform {

// The library window, the first window of most starts, waits on the main thread for two things
// that are made once per process and then shared by every thread: the image-format plugins (its
// tool bar's extension arrow is the first image read by file name, and reading one loads every
// plugin so that each can look at the file: about a third of the window's build) and ICU's date
// data (its document list formats dates). This makes both on a pool thread while the main thread
// goes on with the start; the window then finds them made, or waits only for what is left.
// Nothing changes in what is made, only where and when. Call it once the application object
// exists, in the instance that shows windows.
void warmUpSharedDataInBackground();

} // namespace velto::platform
