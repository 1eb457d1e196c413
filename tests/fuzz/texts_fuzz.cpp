// libFuzzer target for a language table as the app reads its shipped ones: any bytes load without
// a crash, and what was loaded answers its keys while a key it lacks shows as itself.
#include "fuzz_support.h"
#include "text/screen_texts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    tf::ScreenTexts texts;
    texts.addFile(text);
    for (const auto& [key, value] : texts.all()) {
        require(texts.has(key));
        require(texts.get(key) == value);
    }
    const std::string missing = "no.such.key\x01";
    require(texts.has(missing) || texts.get(missing) == missing);
    // A second file over the first keeps every key of both.
    const std::size_t before = texts.all().size();
    texts.addFile(text);
    require(texts.all().size() == before);
    return 0;
}
