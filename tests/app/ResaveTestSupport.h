// A fresh folder per test and the resave of a file built in the test, as the
// workflow checks and would write it.
#pragma once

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

} // namespace Tavo::Test
