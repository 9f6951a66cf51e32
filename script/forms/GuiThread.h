#pragma once

// Window operations belong to the thread of the application object; a script running on a worker
// thread (a report may) gets EInvalidOperation instead, and no widget is touched.
void fsRequireGuiThread();
