/*
 * Builds the fixed HTML pages and the frame they share with other pages of the server. pageFor
 * matches a path exactly and passes its title and body through page to htmlPage, which wraps them
 * in the common head, style and footer. Nothing is cached or shared: each call builds a new
 * string.
 */
#include "http/pages.hpp"

namespace tfs {

// The title is inserted twice, in the title element and in the h1, so it has to be valid in both.
// The body lands inside main ahead of the footer links, so a tag left open in it would take in the
// footer too.
std::string htmlPage(std::string_view title, std::string_view body, std::string_view style) {
    std::string html = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
    html += title;
    html += " - Tenfall</title><style>"
            "body{margin:0;font-family:'Noto Sans',sans-serif;background:#2a2350;color:#fff}"
            "main{max-width:34rem;margin:0 auto;padding:2rem 1.25rem}"
            "h1{color:#ffb347;font-size:2rem;margin:0 0 1rem}"
            "p,li{line-height:1.6;color:#e8e4ff}a{color:#ffd27a}"
            ".card{background:#fffaf0;color:#2a2350;border-radius:1rem;padding:1rem 1.25rem;margin:1rem 0}"
            ".card p{color:#2a2350}";
    // Comes after the built-in rules, so that a rule of equal specificity in the caller's style
    // wins over them.
    html += style;
    html += "</style></head><body><main><h1>";
    html += title;
    html += "</h1>";
    html += body;
    html += "<p><a href=\"/site/\">Tenfall</a> · <a href=\"/apps/\">Our apps</a> · "
            "<a href=\"/privacy/\">Privacy</a></p></main></body></html>";
    return html;
}

namespace {

std::string page(std::string_view title, std::string_view body) {
    return htmlPage(title, body, "");
}

} // namespace

std::span<const std::string_view> pagePaths() {
    // Static storage keeps the array alive after the return, since the span only points at it.
    // Each path here has its branch in pageFor; a path added to one must be added to the other.
    static constexpr std::string_view paths[] = {"/site/", "/apps/", "/privacy/", "/comment/kovarin/"};
    return paths;
}

std::optional<std::string> pageFor(std::string_view path) {
    if (path == "/site/")
        return page(
            "Tenfall",
            "<p>Number blocks from 1 to 9 fall into a field of five columns. Make touching blocks add up "
            "to exactly ten and they clear; chains multiply your points.</p>"
            "<div class=\"card\"><p>Four levels, daily plays that grow with every day in a row, world "
            "and friends rankings, and ten languages.</p></div>");
    if (path == "/apps/")
        return page("Our apps", "<div class=\"card\"><p><b>Tenfall</b> — the sum-to-ten puzzle.</p>"
                                "<p>More games are on their way.</p></div>");
    if (path == "/privacy/")
        return page("Privacy policy",
                    "<p>The game server keeps your player name, your player ID, a hash of your account key, "
                    "your friends and your scores, to run the rankings and friend lists. Scores are shown to "
                    "other players with your name. Nothing is sold or shared with anyone else.</p>"
                    "<p>On your device the game keeps its settings and a log of the games you played. A "
                    "hidden file in your home folder lets your account come back after a reinstall.</p>");
    if (path == "/comment/kovarin/")
        return page(
            "Thank you for playing",
            "<div class=\"card\"><p>Enjoying Tenfall? Tell your friends, and send us your thoughts: every "
            "comment helps us make the game better.</p></div>");
    // The comparison is exact, so "/site" without its final slash also ends up here.
    return std::nullopt;
}

} // namespace tfs
