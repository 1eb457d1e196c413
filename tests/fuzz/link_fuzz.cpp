// libFuzzer target for the data link file's content as the app reads it from the home folder: any
// bytes parse without a crash, and a pair that decodes is written back as a text that decodes to
// the same pair.
#include "fuzz_support.h"
#include "storage/link_codec.h"

#include <cstddef>
#include <cstdint>
#include <string>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    // Split alone, each piece decodes to digits and lower-case letters, or to nothing.
    if (const std::optional<tf::DataLinkIds> pieces = tf::parseDataLinkText(text))
        for (const std::string* id : {&pieces->userID, &pieces->secretID})
            require(id->empty() || tf::isLinkableID(*id));
    const std::optional<tf::DataLinkIds> ids = tf::dataLinkIdsOf(text);
    if (!ids) return 0;
    require(!ids->userID.empty() && !ids->secretID.empty());
    double state = 0.37;
    const tf::RandomSource random = [&state] {
        state = state * 7.0 + 0.11;
        state -= static_cast<double>(static_cast<long long>(state));
        return state;
    };
    require(tf::parseDataLinkText(tf::buildDataLinkText(ids->userID, ids->secretID, random)) == ids);
    return 0;
}
