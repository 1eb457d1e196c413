/*
 * Turns the saved user record into a JSON list whose positions carry the meaning, and back, and
 * keeps that list as one property of a store entry. Loading runs from loadUserRecord through
 * loadSO, mergeSaveArray and recordFromSaveArray, where converters turn loosely typed values into
 * field types or give nothing. Saving runs from saveUserRecord through setSaveArray to saveSO,
 * which reads the entry again before writing it. The slot order in setSaveArray and the slot
 * numbers in recordFromSaveArray have to agree, since nothing in the list names a field.
 */
#include "storage/save_record.h"

#include "storage/dates.h"
#include "textlayout/utf8.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tf {

namespace {

using nlohmann::json;

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Doubles hold every integer up to 2^53 exactly; beyond that a value is no count of ours.
constexpr double exactIntegerLimit = 9007199254740992.0;

std::optional<long long> integralDouble(double d) {
    // The checks come before the cast because converting NaN, infinity or an out-of-range double
    // to an integer is undefined. 3.0 gives 3, while 3.5 gives nothing.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > exactIntegerLimit) return std::nullopt;
    return static_cast<long long>(d);
}

std::optional<long long> toInteger(const json& v) {
    // Unsigned has to be tested first: nlohmann's is_number_integer is true for unsigned values
    // too, and one above the long long maximum must be turned down before the cast.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return integralDouble(v.get<double>());
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (!v.is_string()) return std::nullopt;

    std::string_view s = trimmed(v.get_ref<const std::string&>());
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Eighteen digits reach at most 999999999999999999, below the long long maximum of about
    // 9.22e18, so the loop cannot overflow. A lone sign is empty by now and gives nothing; leading
    // zeros count towards the eighteen.
    if (s.empty() || s.size() > 18) return std::nullopt;
    long long value = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// The range is checked while the value is still a long long, so lo and hi must themselves fit in
// an int for the cast to keep the value.
std::optional<int> toInt(const json& v, long long lo, long long hi) {
    const auto n = toInteger(v);
    if (!n || *n < lo || *n > hi) return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<bool> toBool(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) {
        const auto n = toInteger(v);
        // An empty optional equals neither 0 nor 1, so 0.5 and 2 both end up as nothing.
        if (n == 0) return false;
        if (n == 1) return true;
        return std::nullopt;
    }
    if (!v.is_string()) return std::nullopt;
    std::string s(trimmed(v.get_ref<const std::string&>()));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    return std::nullopt;
}

std::optional<std::string> toText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number_float()) {
        // Whole doubles lose their fraction, so 12.0 reads as "12"; 1.5 keeps its JSON spelling.
        if (const auto n = integralDouble(v.get<double>())) return std::to_string(*n);
        return v.dump();
    }
    return std::nullopt;
}

std::optional<std::string> toDateOrEmpty(const json& v) {
    auto s = toText(v);
    if (s && (s->empty() || isDateText(*s))) return s;
    return std::nullopt;
}

std::optional<std::string> toDateTime(const json& v) {
    auto s = toText(v);
    if (s && isDateTimeText(*s)) return s;
    return std::nullopt;
}

// A slot past the end or a failed conversion leaves the field untouched, which is how the defaults
// survive a short or damaged list.
template <typename T, typename Convert>
void take(const json& list, std::size_t slot, T& field, Convert convert) {
    if (slot >= list.size()) return;
    // This tests whether a value is there, not what it is, so a converted false or 0 is stored
    // too.
    if (auto value = convert(list[slot])) field = std::move(*value);
}

constexpr long long intMin = std::numeric_limits<int>::min();
constexpr long long intMax = std::numeric_limits<int>::max();

} // namespace

// A field appended here needs a take with the same slot number in recordFromSaveArray, and
// saveArraySlots raised with it.
json setSaveArray(const UserRecord& r) {
    return json::array({
        r.userName,
        r.userID,
        r.secretID,
        "", // userPass: nothing sets it, and a pass is never kept in the clear
        r.playCount,
        r.lockLevel,
        r.blockColorType,
        r.soundFlag,
        r.nextMsgDate,
        r.maxPlayCount,
        r.lastStartedDate,
        0,
        0,
        "",
        "",
        "",
        r.PushNotifToken,
        r.PushNotifFlag,
        r.checkNewsDay,
    });
}

// Stored values win even when null: defaults [a, b, c] with stored [x, null] give [x, null, c].
// The converters later turn that null down, so the field still gets its default.
json mergeSaveArray(const json& defaults, const json& stored) {
    json merged = defaults.is_array() ? defaults : json::array();
    if (!stored.is_array()) return merged;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (i < merged.size())
            merged[i] = stored[i];
        else
            merged.push_back(stored[i]);
    }
    return merged;
}

UserRecord recordFromSaveArray(const json& list, const UserRecord& defaults) {
    UserRecord r = defaults;
    if (!list.is_array()) return r;
    const auto anyInt = [](const json& v) { return toInt(v, intMin, intMax); };
    take(list, 0, r.userName, toText);
    take(list, 1, r.userID, toText);
    take(list, 2, r.secretID, toText);
    take(list, 3, r.userPass, toText);
    // Counts that pick pictures are kept to their ranges, so a bad value cannot show a wrong frame.
    take(list, 4, r.playCount, [](const json& v) { return toInt(v, 0, 10); });
    take(list, 5, r.lockLevel, anyInt);
    take(list, 6, r.blockColorType, [](const json& v) { return toInt(v, 0, 4); });
    take(list, 7, r.soundFlag, toBool);
    take(list, 8, r.nextMsgDate, toDateOrEmpty);
    // A value outside the range is dropped, not clamped: a stored 12 leaves the default and does
    // not become 10.
    take(list, 9, r.maxPlayCount, [](const json& v) { return toInt(v, 5, 10); });
    take(list, 10, r.lastStartedDate, toDateOrEmpty);
    // Slots 11 to 15 are reserved and never read.
    take(list, 16, r.PushNotifToken, toText);
    take(list, 17, r.PushNotifFlag, [](const json& v) { return toInt(v, 0, 1); });
    take(list, 18, r.checkNewsDay, toDateTime);
    return r;
}

LoadSOResult loadSO(LocalStore& store, const json& defaults, std::string_view entry, bool mayChange) {
    using Status = LocalStore::Loaded::Status;
    LoadSOResult result;
    // Set first so that the early returns below hand back a usable list.
    result.list = defaults;
    try {
        const std::string name(entry);
        LocalStore::Loaded stored = store.load(name, mayChange);
        if (stored.status == Status::CannotOpen) {
            result.outcome = LoadSOResult::Outcome::CannotOpen;
            result.error = stored.error;
            return result;
        }
        // An Ok entry without a list under the property falls through to the set-aside steps
        // below.
        if (stored.status == Status::Ok) {
            const auto it = stored.entry.find(saveArrayProperty);
            if (it != stored.entry.end() && it->is_array()) {
                // A nested value becomes null instead of being skipped, so the values after it
                // keep their positions.
                json list = json::array();
                for (const json& value : *it)
                    list.push_back(value.is_structured() ? json() : value);
                result.list = std::move(list);
                result.found = true;
                result.outcome = LoadSOResult::Outcome::Loaded;
                return result;
            }
        }
        // A read-only caller leaves with the defaults and found false, before anything below can
        // move or write the entry.
        if (!mayChange) return result;
        json object = json::object();
        // A missing entry has nothing to keep. With SetAside the new place comes from the load
        // itself, so setAside is not called a second time.
        if (stored.status != Status::Missing) {
            // Whatever it holds may still matter to someone: it goes aside, never under the defaults.
            result.keptAs = stored.status == Status::SetAside ? stored.keptAs : store.setAside(name);
            result.outcome =
                result.keptAs.empty() ? LoadSOResult::Outcome::CannotOpen : LoadSOResult::Outcome::Reset;
            // With no place found for the old entry, the write below would replace it, so the load
            // ends here.
            if (result.keptAs.empty()) return result;
            // The entry's other properties were readable and stay.
            if (stored.status == Status::Ok) object = std::move(stored.entry);
        }
        object[saveArrayProperty] = defaults;
        result.defaultsWrite = store.write(name, object);
    } catch (...) {
        // An exception from the store or from building JSON is reported through defaultsWrite,
        // with the defaults as the list.
        result.list = defaults;
        result.found = false;
        result.defaultsWrite = StoreResult::Error;
    }
    return result;
}

// Cuts at the offset where the first surplus code point starts, so a multi-byte character is not
// split. For 17 ASCII letters the seventeenth starts at 16, and the first 16 bytes remain.
std::string cappedUserName(std::string_view name) {
    const utf8::CodePoints points = utf8::codePoints(name);
    std::size_t chars = 0;
    for (auto it = points.begin(); it != points.end(); ++it)
        if (++chars > maxUserNameChars) return std::string(name.substr(0, it.offset()));
    return std::string(name);
}

StoreResult saveSO(LocalStore& store, const json& list, std::string_view entry) {
    try {
        const std::string name(entry);
        json object = json::object();
        LocalStore::Loaded stored = store.load(name);
        // Going on with an empty object here would drop the entry's other properties when it is
        // written.
        if (stored.status == LocalStore::Loaded::Status::CannotOpen) return StoreResult::Error;
        if (stored.status == LocalStore::Loaded::Status::Ok) object = std::move(stored.entry);
        object[saveArrayProperty] = list;
        return store.write(name, object);
    } catch (...) {
        return StoreResult::Error;
    }
}

LoadedRecord loadUserRecord(LocalStore& store, const UserRecord& defaults) {
    LoadedRecord result;
    const json defaultList = setSaveArray(defaults);
    const LoadSOResult loaded = loadSO(store, defaultList);
    result.found = loaded.found;
    result.defaultsWrite = loaded.defaultsWrite;
    // The merge comes before the fields are read so that saveArray also has the slots a shorter
    // stored list lacks.
    result.saveArray = mergeSaveArray(defaultList, loaded.list);
    result.record = recordFromSaveArray(result.saveArray, defaults);
    return result;
}

StoreResult saveUserRecord(LocalStore& store, const UserRecord& record) {
    try {
        // The list is built before saveSO is entered, so a failure there is not covered by
        // saveSO's own catch and needs this one.
        return saveSO(store, setSaveArray(record));
    } catch (...) {
        return StoreResult::Error;
    }
}

} // namespace tf
