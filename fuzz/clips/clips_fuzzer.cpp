// Reads arbitrary bytes as the clips a paste finds on the clipboard. What is accepted must write
// and read back to the same clips with the same timing, and then write the same bytes again.

#include "host/project/clippayload.h"
#include "scenelib/data/dobject.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace {

bool sameTiming(const project::ClipPayload& a, const project::ClipPayload& b)
{
    if (a.clips().size() != b.clips().size())
        return false;
    for (size_t i = 0; i < a.clips().size(); ++i) {
        const zra::DObj_User* x = a.clips()[i].bar->duser;
        const zra::DObj_User* y = b.clips()[i].bar->duser;
        if (x->startPts != y->startPts || x->duration != y->duration || a.clips()[i].item->url != b.clips()[i].item->url)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    project::ClipPayload payload;
    QString error;
    if (!payload.read(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), error)) {
        if (error.isEmpty() || !payload.clips().empty())
            abort(); // a refusal says why and keeps nothing
        return 0;
    }
    const QByteArray written = payload.write();
    project::ClipPayload again;
    if (!again.read(written, error) || !sameTiming(payload, again))
        abort(); // what was accepted must come back whole
    if (again.write() != written)
        abort(); // and then byte for byte
    return 0;
}
