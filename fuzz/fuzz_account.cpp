// The account answer ("me").

#include "FuzzInput.h"
#include "service/DecodeError.h"
#include "service/Decoding.h"

// Decodes the input as an account body; DecodeError is an accepted outcome, while any other
// exception escapes and stops the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        (void)Decoding::me(FuzzInput::bytes(data, size));
    } catch (const DecodeError &) {
    }
    return 0;
}
