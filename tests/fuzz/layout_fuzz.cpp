// libFuzzer target for a layout file as the app reads its shipped ones: loaded beside the shipped
// templates (common.json), a file must never crash or hang the loader, and the scene it defines
// builds a view tree.
#include "fuzz_support.h"
#include "platform/files.h"
#include "platform/layout.h"
#include "platform/view.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#ifndef TENFALL_LAYOUTS_DIR
#error "TENFALL_LAYOUTS_DIR names the shipped layouts"
#endif

using tf::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    // The shipped templates first, so that the input's "use" of a template reaches the real ones.
    static const std::string common =
        tf::readFile(std::string(TENFALL_LAYOUTS_DIR) + "/common.json", tf::LayoutLibrary::maxFileBytes)
            .value_or("");
    tf::LayoutLibrary lib;
    require(lib.addFile("common.json", common).empty());
    const std::vector<std::string> problems = lib.addFile("fuzz.json", text);
    for (const std::string& p : problems)
        require(p.rfind("fuzz.json: ", 0) == 0);
    const auto texts = [](const std::string& key) { return key; };
    for (const std::string& scene : lib.sceneNames()) {
        std::unique_ptr<tf::View> root = lib.build(scene, texts);
        require(root != nullptr);
    }
    return 0;
}
