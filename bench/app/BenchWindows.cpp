/*
 * Brings the running application to a finished scan of one folder by starting it through the model
 * and polling its window.
 */
#include "bench/app/BenchWindows.h"

#include "Varnel/Model/AppModel.h"
#include "Varnel/Model/ScanModel.h"
#include "Varnel/Platform/AppStorage.h"
#include "Varnel/VarnelApp.h"
#include "Varnel/Windows/ScanWindow.h"
#include "Varnel/Windows/Scenes.h"
#include "bench/app/BenchSources.h"

namespace bench {

varnel::ScanWindow* scannedWindow(varnel::VarnelApp& app, const std::string& folder, double seconds) {
    app.storage().setBoolean(varnel::StorageKeys::welcomed, true);
    varnel::AppModel& model = app.app();
    const varnel::ScanWindowKey key = model.key(folder);
    const auto window = [&] { return qobject_cast<varnel::ScanWindow*>(app.body().scanWindow(key)); };
    model.scanFolder(folder);
    // The order of the tests matters: the window and then its model may still be null while events
    // run, and each is checked before use.
    const bool done = until(
        [&] { return window() && window()->model() && !window()->model()->running() && window()->model()->open(); },
        seconds);
    return done ? window() : nullptr;
}

}  // namespace bench
