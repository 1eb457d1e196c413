// libFuzzer target for the saved record as the app reads it at start-up: whatever bytes the
// record's file holds, loading must neither crash nor hang, must give fields within their ranges,
// and what it loaded must save and load again as the same record.
#include "fuzz_support.h"
#include "platform/local_store.h"
#include "storage/dates.h"
#include "storage/save_record.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using tf::fuzz::require;

namespace {

// One scratch folder for the run, on tmpfs where there is one so that the saves stay cheap.
const std::string& folder() {
    static const std::string dir = [] {
        std::string pattern =
            (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/tf-fuzz-XXXXXX");
        return std::string(::mkdtemp(pattern.data()) ? pattern : "/tmp");
    }();
    return dir;
}

void writeRaw(const std::string& path, const uint8_t* bytes, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    require(fd >= 0);
    require(::write(fd, bytes, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

// Copies set aside by a load are not needed here; they would fill the folder.
void clearFolder(tf::LocalStore& store) {
    ::unlink(store.entryPath(tf::userInfoEntry).c_str());
    const std::string dir = store.folder();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") ::unlink((dir + "/" + name).c_str());
        }
        ::closedir(d);
    }
}

void checkRanges(const tf::UserRecord& r) {
    require(r.playCount >= 0 && r.playCount <= 10);
    require(r.blockColorType >= 0 && r.blockColorType <= 4);
    require(r.maxPlayCount >= 5 && r.maxPlayCount <= 10);
    require(r.PushNotifFlag == 0 || r.PushNotifFlag == 1);
    require(tf::isDateTimeText(r.checkNewsDay));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    tf::LocalStore store(folder());
    clearFolder(store);
    writeRaw(store.entryPath(tf::userInfoEntry), bytes, size);

    const tf::LoadedRecord loaded = tf::loadUserRecord(store, tf::UserRecord{});
    checkRanges(loaded.record);
    require(loaded.saveArray.is_array() && loaded.saveArray.size() >= tf::saveArraySlots);
    for (const auto& value : loaded.saveArray)
        require(!value.is_structured());
    // Whatever happened, an entry readable by the next start is there now (the defaults at least),
    // unless the stored one was too large to write back.
    const auto stored = store.read(tf::userInfoEntry);
    require(stored.has_value() || loaded.found);

    if (tf::saveUserRecord(store, loaded.record) == tf::StoreResult::Ok) {
        const tf::LoadedRecord again = tf::loadUserRecord(store, tf::UserRecord{});
        require(again.found);
        checkRanges(again.record);
        // Texts that were not UTF-8 come back with U+FFFD; everything else is the same.
        tf::UserRecord expected = loaded.record;
        expected.userName = again.record.userName;
        expected.userID = again.record.userID;
        expected.secretID = again.record.secretID;
        expected.PushNotifToken = again.record.PushNotifToken;
        expected.userPass = ""; // never written back
        require(again.record == expected);
    }
    clearFolder(store);
    return 0;
}
