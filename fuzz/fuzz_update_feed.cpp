// The update feed's body, and the comparison of its version with this build's.

#include "FuzzInput.h"
#include "shell/update/UpdateFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const std::optional<UpdateFeed> feed = UpdateFeed::parse(FuzzInput::bytes(data, size))) {
        FuzzInput::check(feed->url.isValid() && !feed->url.host().isEmpty(), "an address to open");
        FuzzInput::check(
            UpdateFeed::compareVersions(feed->version, QStringLiteral("0.1.0")).has_value(),
            "a parsed version compares");
    }
    return 0;
}
