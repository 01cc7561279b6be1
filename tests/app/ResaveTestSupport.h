// A fresh folder per test and the resave of a file built in the test, as the
// workflow checks and would write it.
#pragma once

#include <functional>

#include "TestSupport.h"
#include "app/core/PhotoWorkflow.h"

namespace Tavo::Test {

class ResaveDirTest : public TempDirTest {
protected:
    // The checked result of resaving Source through Flow, as SaveAs would write it.
    Bytes ResavedBytes(App::TPhotoWorkflow& Flow, const Bytes& Source) {
        Flow.Open(Write("in.jpg", Source));
        Flow.ProcessBitmap();
        Platform::TMemoryStream Saved;
        Flow.SaveToBytes(Saved);
        return BytesOf(Saved);
    }
};

// Changes the saved bytes the way a faulty writer would.
using TDamage = std::function<void(Bytes&)>;

// An output hook that damages the resave's bytes before they are checked.
inline App::TPhotoWorkflow::TOutputHook Hook(TDamage Damage) {
    return [Damage](Platform::TMemoryStream& Stream) {
        Bytes File = BytesOf(Stream);
        Damage(File);
        Stream.Clear();
        Stream.WriteBuffer(File.data(), static_cast<std::int64_t>(File.size()));
    };
}

} // namespace Tavo::Test
