// A feed page: the story list as the service sends it, then what the views take from each
// story (its date, its tickers, each company's logo key).

#include "FuzzInput.h"
#include "service/API.h"
#include "service/DecodeError.h"
#include "service/Decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const QList<FeedItem> items = Decoding::feedItems(FuzzInput::bytes(data, size));
        for (const FeedItem &item : items) {
            const QDateTime date = item.date();
            FuzzInput::check(date.isValid(), "a story's date is a valid instant");
            for (const QString &ticker : item.tickers()) {
                FuzzInput::check(!ticker.isEmpty(), "tickers are not empty");
            }
            for (const FeedCompany &company : item.companies) {
                (void)API::logoKey(company);
            }
        }
    } catch (const DecodeError &) {
    }
    return 0;
}
