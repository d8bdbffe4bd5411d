// The logo key of a company: its website and ticker as a story names them. The input is
// "<website>\n<ticker>"; a missing line is an absent value.

#include "FuzzInput.h"
#include "service/API.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = FuzzInput::text(data, size);
    const qsizetype newline = input.indexOf(u'\n');
    FeedCompany company;
    company.id = 1;
    company.website = newline < 0 ? input : input.first(newline);
    if (newline >= 0) {
        company.ticker = input.sliced(newline + 1);
    }
    if (const std::optional<API::LogoKey> key = API::logoKey(company)) {
        FuzzInput::check(key->name == u"domain" || key->name == u"ticker", "a known key name");
        if (key->name == u"domain") {
            FuzzInput::check(key->value.contains(u'.'), "a domain has a dot");
        }
    }
    return 0;
}
