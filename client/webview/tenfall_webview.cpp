// tenfall-webview: the game's web view in a process of its own, so that GTK's loop never runs
// inside the game's. Commands come on standard input and reports go to standard output, a line
// each (platform/web_view_protocol.h); when the input ends the game is gone, and so are we.
//
// Only http and https pages are shown: the addresses the game gives and those its pages go to.
// Nothing of a page reaches the game but its addresses and its load errors.
//
//   tenfall-webview [--parent XID] [--data-dir DIR] [--stall-seconds N]
// --parent: the game window, which the view's window stays above. --data-dir: where cookies and
// the cache live between runs; without it nothing is kept. --stall-seconds: how long a page may
// take to answer before its load is given up as an error (30).
#include "platform/web_view_protocol.h"
#include "tenfall_version.h"

#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct Helper {
    int in = -1, out = -1; // the game's socket, kept off the standard descriptors
    tf::LineReader reader;
    GtkWidget* window = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitWebView* view = nullptr;
    unsigned long parent = 0;
    bool inOwnLoad = false;   // within our call that starts a load
    std::string redirectedTo; // where this load's last redirect went
    std::string lastReported;
    unsigned stallSeconds = 30;
    guint stallTimer = 0; // the load under way that has not answered yet
};

Helper helper;

void report(const tf::WebReport& r) {
    std::string line = tf::formatReport(r);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(helper.out, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            gtk_main_quit(); // the game no longer listens
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

void reportError(const std::string& text) {
    report({tf::WebReport::Kind::Error, text});
}

void reportLocation(const char* uri, bool always) {
    if (!uri || !*uri) return;
    if (!always && helper.lastReported == uri) return;
    helper.lastReported = uri;
    report({tf::WebReport::Kind::Location, uri});
}

// about:blank is where empty frames live; it shows nothing and reaches nothing.
bool isHarmlessInternal(const char* uri) {
    return std::strcmp(uri, "about:blank") == 0 || std::strcmp(uri, "about:srcdoc") == 0;
}

void disarmStall() {
    if (helper.stallTimer) g_source_remove(helper.stallTimer);
    helper.stallTimer = 0;
}

// A page that never answers (a network that swallows everything) would leave a blank view with
// no word: it becomes an error. The stop's own cancellation is quiet.
gboolean onStall(gpointer) {
    helper.stallTimer = 0;
    reportError("the page did not answer");
    if (helper.view) webkit_web_view_stop_loading(helper.view);
    return G_SOURCE_REMOVE;
}

void armStall() {
    disarmStall();
    helper.stallTimer = g_timeout_add_seconds(helper.stallSeconds, onStall, nullptr);
}

// An address is reported when the view gets there: at each redirect and when the page commits
// (once, when the last redirect led there). The same page reached twice is two commits and so
// two reports; a load that fails reaches nothing.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        helper.redirectedTo.clear();
        armStall();
        break;
    case WEBKIT_LOAD_REDIRECTED:
        reportLocation(uri, true);
        helper.redirectedTo = uri ? uri : "";
        armStall(); // the next address has its own time to answer
        break;
    case WEBKIT_LOAD_COMMITTED:
        disarmStall();
        if (!uri || helper.redirectedTo != uri) reportLocation(uri, true);
        helper.redirectedTo.clear();
        break;
    case WEBKIT_LOAD_FINISHED:
        break;
    }
}

// Besides loads, the address changes only by the page's own hand (history.pushState, a jump to an
// anchor). While a load is under way it also moves by itself (asked for, or back when the load
// fails): that is no arrival.
void onUriChanged(WebKitWebView* view, GParamSpec*, gpointer) {
    if (!helper.inOwnLoad && !webkit_web_view_is_loading(view))
        reportLocation(webkit_web_view_get_uri(view), false);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
    disarmStall();
    // A stop, a new navigation over an old one, or a step of the page that we held back.
    bool quiet = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                 g_error_matches(error, WEBKIT_POLICY_ERROR,
                                 WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (!quiet) reportError(error && error->message ? error->message : "the page cannot be loaded");
    return TRUE; // no error page: it would arrive as an address of its own
}

gboolean onTlsFailed(WebKitWebView*, gchar*, GTlsCertificate*, GTlsCertificateFlags, gpointer) {
    disarmStall();
    reportError("the site's certificate is not trusted");
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // What the engine cannot show would be a download: nothing is written to the disk.
        if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
            if (webkit_response_policy_decision_is_main_frame_main_resource(response))
                reportError("the page cannot be shown here");
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) uri = "";
    if (!tf::isWebAddress(uri)) {
        // Refused without a word: a frame of the page may ask as well as the page itself, and a
        // refused frame is no failure of the page.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && isHarmlessInternal(uri))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // No second window: a link meant for one opens here.
        webkit_policy_decision_ignore(decision);
        webkit_web_view_load_request(view, request);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

gboolean onPermission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request); // no camera, place, notifications
    return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Only what keeps to this view: no downloads, no new windows, no inspector.
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* i = items; i;) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
        i = i->next;
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            webkit_context_menu_remove(menu, item);
            break;
        default:
            break;
        }
    }
    return FALSE;
}

void onDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
}

void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer) {
    disarmStall();
    reportError("the page stopped working");
}

void closeView() {
    disarmStall();
    if (helper.view) gtk_widget_destroy(GTK_WIDGET(helper.view));
    helper.view = nullptr;
    helper.redirectedTo.clear();
    helper.lastReported.clear();
    if (helper.window) gtk_widget_hide(helper.window);
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer) {
    closeView();
    report({tf::WebReport::Kind::Closed, {}});
    return TRUE; // the window stays for the next open
}

void stayAboveParent(GtkWidget* window, gpointer) {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gtk_widget_get_display(window);
    if (!helper.parent || !GDK_IS_X11_DISPLAY(display)) return;
    if (GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, helper.parent)) {
        gdk_window_set_transient_for(gtk_widget_get_window(window), parent);
        g_object_unref(parent);
    }
#else
    (void)window;
#endif
}

void ensureWindow() {
    if (helper.window) return;
    helper.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(helper.window);
    gtk_window_set_title(w, "Tenfall web view");
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    if (!helper.parent) gtk_window_set_keep_above(w, TRUE);
    g_signal_connect(helper.window, "delete-event", G_CALLBACK(onDelete), nullptr);
    g_signal_connect(helper.window, "realize", G_CALLBACK(stayAboveParent), nullptr);
}

void ensureView() {
    if (helper.view) return;
    helper.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(helper.context));
    WebKitSettings* s = webkit_web_view_get_settings(helper.view);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(s, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(s, FALSE);
    g_signal_connect(helper.view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(helper.view, "notify::uri", G_CALLBACK(onUriChanged), nullptr);
    g_signal_connect(helper.view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
    g_signal_connect(helper.view, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), nullptr);
    g_signal_connect(helper.view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(helper.view, "permission-request", G_CALLBACK(onPermission), nullptr);
    g_signal_connect(helper.view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(helper.view, "web-process-terminated", G_CALLBACK(onWebProcessGone), nullptr);
    gtk_container_add(GTK_CONTAINER(helper.window), GTK_WIDGET(helper.view));
}

void run(const tf::WebCommand& c) {
    switch (c.kind) {
    case tf::WebCommand::Kind::Open:
        ensureWindow();
        ensureView();
        gtk_window_move(GTK_WINDOW(helper.window), c.x, c.y);
        gtk_window_resize(GTK_WINDOW(helper.window), c.w, c.h);
        gtk_widget_show_all(helper.window);
        break;
    case tf::WebCommand::Kind::Load:
        if (!helper.view) {
            reportError("the view is not open");
        } else if (!tf::isWebAddress(c.url)) {
            reportError("refused address: " + c.url);
        } else {
            helper.inOwnLoad = true;
            webkit_web_view_load_uri(helper.view, c.url.c_str());
            helper.inOwnLoad = false;
        }
        break;
    case tf::WebCommand::Kind::Stop:
        if (helper.view) webkit_web_view_stop_loading(helper.view);
        break;
    case tf::WebCommand::Kind::Close:
        closeView();
        report({tf::WebReport::Kind::Closed, {}}); // also when already closed: every close has its answer
        break;
    }
}

gboolean onInput(gint fd, GIOCondition, gpointer) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            helper.reader.feed(std::string_view(buf, size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        gtk_main_quit(); // the game is gone
        return G_SOURCE_REMOVE;
    }
    while (std::optional<std::string> line = helper.reader.next())
        if (std::optional<tf::WebCommand> c = tf::parseCommand(*line)) run(*c);
    return G_SOURCE_CONTINUE;
}

// The game's socket moves off descriptors 0 and 1, which WebKit's own processes inherit: they
// must not keep it open after we are gone, nor write into it.
bool takeStandardDescriptors() {
    helper.in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    helper.out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (helper.in < 0 || helper.out < 0) return false;
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return false;
    ::dup2(devNull, 0);
    ::close(devNull);
    ::dup2(2, 1); // stray prints of the libraries go where errors go
    ::fcntl(helper.in, F_SETFL, ::fcntl(helper.in, F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (tf::answerVersionOrHelp(argc, argv, "tenfall-webview",
                                "Usage: tenfall-webview [--parent XID] [--data-dir DIR] [--stall-seconds N]\n"
                                "The game's web view; the game starts it and talks to it on its standard\n"
                                "input and output.\n"))
        return 0;
    std::string dataDir;
    tf::SplitOptions args(argc, argv);
    for (int i = 1; i + 1 < args.argc(); i += 2) {
        const char* name = args.argv()[i];
        const char* value = args.argv()[i + 1];
        if (std::strcmp(name, "--parent") == 0)
            helper.parent = std::strtoul(value, nullptr, 0);
        else if (std::strcmp(name, "--data-dir") == 0)
            dataDir = value;
        else if (std::strcmp(name, "--stall-seconds") == 0)
            helper.stallSeconds = unsigned(std::clamp(std::atoi(value), 1, 600));
    }
    if (!takeStandardDescriptors()) {
        std::fprintf(stderr, "tenfall-webview: no connection to the game\n");
        return 2;
    }
    // The window is placed by position over the game's, which only X11 allows.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "tenfall-webview: no display to show pages on\n");
        return 3;
    }
    if (dataDir.empty()) {
        helper.context = webkit_web_context_new_ephemeral();
    } else {
        std::string cache = dataDir + "/cache";
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", dataDir.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        helper.context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
    }
    g_signal_connect(helper.context, "download-started", G_CALLBACK(onDownload), nullptr);
    g_unix_fd_add(helper.in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    report({tf::WebReport::Kind::Ready, {}});
    gtk_main();
    closeView();
    if (helper.window) gtk_widget_destroy(helper.window);
    g_object_unref(helper.context);
    return 0;
}
