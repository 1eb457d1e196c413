// libFuzzer target for the seed stock file as the app reads it from its data folder: any bytes
// decode without a crash, a stock that decodes stays within its bounds, written back it decodes
// to the same stock, and taking seeds from it ends.
#include "fuzz_support.h"
#include "storage/seed_stock.h"

#include <cstddef>
#include <cstdint>
#include <string>

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::optional<tf::SeedStock> stock = tf::decodeSeedStock(text);
    if (!stock) return 0;
    require(stock->seeds.size() <= tf::maxStockSeeds);
    const std::string again = tf::encodeSeedStock(*stock);
    require(again.size() <= tf::seedStockFileBytes);
    require(tf::decodeSeedStock(again) == stock);
    size_t taken = 0;
    while (tf::takeSeed(*stock, stock->userID))
        require(++taken <= tf::maxStockSeeds);
    return 0;
}
