// Build-time configuration; CMake options set these, and there is no configuration file.
#pragma once

#ifndef TENFALL_SERVER_TYPE
#define TENFALL_SERVER_TYPE 0
#endif
#ifndef TENFALL_DEMO_EVENT
#define TENFALL_DEMO_EVENT 0
#endif
#ifndef TENFALL_SNS_SCORE_TYPE
#define TENFALL_SNS_SCORE_TYPE 1
#endif
#ifndef TENFALL_PRODUCTION_BASE_URL
#define TENFALL_PRODUCTION_BASE_URL "http://127.0.0.1:8787/"
#endif
#ifndef TENFALL_STAGING_BASE_URL
#define TENFALL_STAGING_BASE_URL "http://127.0.0.1:8788/"
#endif
#ifndef TENFALL_TWITTER_HOST
#define TENFALL_TWITTER_HOST "twitter.com"
#endif
#ifndef TENFALL_LINE_HOST
#define TENFALL_LINE_HOST "line.me"
#endif

namespace tf::config {

inline constexpr int serverType = TENFALL_SERVER_TYPE;
inline constexpr int demoEvent = TENFALL_DEMO_EVENT;
inline constexpr int snsScoreType = TENFALL_SNS_SCORE_TYPE;
inline constexpr const char* productionBaseUrl = TENFALL_PRODUCTION_BASE_URL;
inline constexpr const char* stagingBaseUrl = TENFALL_STAGING_BASE_URL;
// The sharing services: the posting page's host (its mobile host is "mobile." in front) and
// LINE's share host. A value with its own scheme ("http://127.0.0.1:9000") is used as it is.
inline constexpr const char* twitterHost = TENFALL_TWITTER_HOST;
inline constexpr const char* lineHost = TENFALL_LINE_HOST;

// What the server type selects: the game server's base address and the data link file's name.
// The review page and shared link always stay on the production server.
struct ServerChoice {
    const char* baseUrl;
    const char* dataLinkFileName;
};
constexpr ServerChoice chooseServer(int serverTypeFlag) {
    return serverTypeFlag == 0 ? ServerChoice{productionBaseUrl, ".korvuTolumiraID"}
                               : ServerChoice{stagingBaseUrl, ".korvuTolumiraTest"};
}

} // namespace tf::config
