// The pause header's value, as the raw header bytes.

#include "FuzzInput.h"
#include "service/API.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray value = FuzzInput::bytes(data, size);
    const qint64 seconds = API::pausedSeconds(value);
    // Whatever the header says, a value that is read back is exactly the decimal it was.
    if (seconds != 0) {
        QByteArray canonical = value;
        if (canonical.startsWith('+')) {
            canonical.remove(0, 1);
        }
        while (canonical.size() > 1 && (canonical.startsWith('0') || canonical.startsWith("-0"))) {
            canonical.remove(canonical.startsWith('-') ? 1 : 0, 1);
        }
        FuzzInput::check(QByteArray::number(seconds) == canonical,
                         "a read pause is the header's own number");
    }
    return 0;
}
